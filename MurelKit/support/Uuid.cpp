/*
 * Builds a random version 4 UUID from 16 bytes of OpenSSL randomness, throwing when none can be
 * had, and writes it as 36 upper-case characters in groups of 8, 4, 4, 4 and 12.
 */
#include "support/Uuid.h"

#include <array>
#include <cstdint>
#include <openssl/rand.h>
#include <stdexcept>

namespace murel::Uuid {

std::string v4()
{
    std::array<std::uint8_t, 16> bytes {};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("no random bytes for a UUID");
    // The top nibble of byte 6 becomes 4, the version; the top two bits of byte 8 become 10, the
    // variant.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t index = 0; index < bytes.size(); ++index) {
        // Dashes go before bytes 4, 6, 8 and 10, which gives the 8-4-4-4-12 groups.
        if (index == 4 || index == 6 || index == 8 || index == 10)
            text.push_back('-');
        text.push_back(digits[bytes[index] >> 4]);
        text.push_back(digits[bytes[index] & 0xF]);
    }
    return text;
}

}  // namespace murel::Uuid
