/*
 * Hashes bytes with OpenSSL's SHA256 into a 32-byte array; hexDigest writes each byte as two
 * lower-case digits, high nibble first, so a byte 0xAB becomes "ab" and the 32 bytes become 64
 * characters.
 */
#include "support/Sha256.h"

#include <openssl/sha.h>

namespace murel::Sha256 {

std::array<std::uint8_t, 32> digest(std::string_view bytes)
{
    std::array<std::uint8_t, 32> result {};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), result.data());
    return result;
}

std::string hexDigest(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (std::uint8_t byte : digest(bytes)) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0xF]);
    }
    return text;
}

}  // namespace murel::Sha256
