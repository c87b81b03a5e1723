/*
 * Encodes bytes as Base64 text in the standard or the URL-safe alphabet and decodes it back. Both
 * decoders strip trailing padding with paddingLength and share decodeUnpadded. They differ only in
 * their alphabet table and in whether unpadded text is accepted. Each reverse table is built once,
 * on first use, as a function-local static.
 */
#include "support/Base64.h"

#include <array>

namespace murel::Base64 {

namespace {

constexpr std::string_view standardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view urlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Characters outside the alphabet, "=" included, map to -1.
std::array<int, 256> reverseOf(std::string_view alphabet)
{
    std::array<int, 256> table {};
    table.fill(-1);
    for (size_t index = 0; index < alphabet.size(); ++index)
        table[static_cast<unsigned char>(alphabet[index])] = static_cast<int>(index);
    return table;
}

std::string encodeWith(std::string_view bytes, std::string_view alphabet, bool pad)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t index = 0;
    auto at = [&](size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    for (; index + 3 <= bytes.size(); index += 3) {
        std::uint32_t group = at(index) << 16 | at(index + 1) << 8 | at(index + 2);
        for (int shift : {18, 12, 6, 0})
            text.push_back(alphabet[(group >> shift) & 63]);
    }
    size_t rest = bytes.size() - index;
    if (rest > 0) {
        // A tail of one byte gives two characters and a tail of two bytes gives three: "M" encodes
        // as "TQ==", "Ma" as "TWE=".
        std::uint32_t group = at(index) << 16 | (rest == 2 ? at(index + 1) << 8 : 0);
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        if (rest == 2)
            text.push_back(alphabet[(group >> 6) & 63]);
        if (pad)
            text.append(rest == 2 ? "=" : "==");
    }
    return text;
}

// Decodes unpadded groups; the caller has removed any padding. Whole groups are written
// straight into a buffer sized once: pictures run to megabytes.
std::optional<Bytes> decodeUnpadded(std::string_view text, const std::array<int, 256>& reverse)
{
    // One leftover character carries only six bits, less than a byte, so no valid text has that
    // length.
    if (text.size() % 4 == 1)
        return std::nullopt;
    const size_t groups = text.size() / 4;
    const size_t rest = text.size() % 4;
    // Each whole group gives three bytes, and a tail of two or three characters gives one or two
    // bytes.
    Bytes bytes(groups * 3 + (rest == 0 ? 0 : rest - 1));
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::uint8_t* out = bytes.data();
    for (size_t group = 0; group < groups; ++group, in += 4, out += 3) {
        // A bad character is -1, whose sign bit survives the or.
        if ((reverse[in[0]] | reverse[in[1]] | reverse[in[2]] | reverse[in[3]]) < 0)
            return std::nullopt;
        // Four six-bit values fill 24 bits, which fit in an int.
        const int value = reverse[in[0]] << 18 | reverse[in[1]] << 12 | reverse[in[2]] << 6 | reverse[in[3]];
        out[0] = static_cast<std::uint8_t>(value >> 16);
        out[1] = static_cast<std::uint8_t>(value >> 8);
        out[2] = static_cast<std::uint8_t>(value);
    }
    if (rest == 0)
        return bytes;
    std::uint32_t group = 0;
    for (size_t index = 0; index < rest; ++index) {
        const int value = reverse[in[index]];
        if (value < 0)
            return std::nullopt;
        group = group << 6 | static_cast<std::uint32_t>(value);
    }
    // For "TWE" the 18 bits are 79236. Shifted right by 10 that is 77, "M", and shifted right by 2
    // its low byte is 97, "a".
    if (rest == 2) {
        out[0] = static_cast<std::uint8_t>(group >> 4);
    } else {
        out[0] = static_cast<std::uint8_t>(group >> 10);
        out[1] = static_cast<std::uint8_t>(group >> 2);
    }
    return bytes;
}

size_t paddingLength(std::string_view text)
{
    size_t count = 0;
    // At most two "=" are removed; a third is left in place and fails as a character outside the
    // alphabet.
    while (count < text.size() && count < 2 && text[text.size() - 1 - count] == '=')
        ++count;
    return count;
}

}  // namespace

std::string encode(std::string_view bytes) { return encodeWith(bytes, standardAlphabet, true); }

std::optional<Bytes> decode(std::string_view text)
{
    static const auto reverse = reverseOf(standardAlphabet);
    if (text.size() % 4 != 0)
        return std::nullopt;
    // Empty text decodes to no bytes.
    return decodeUnpadded(text.substr(0, text.size() - paddingLength(text)), reverse);
}

std::string encodeURL(std::string_view bytes) { return encodeWith(bytes, urlAlphabet, false); }

std::optional<Bytes> decodeURL(std::string_view text)
{
    static const auto reverse = reverseOf(urlAlphabet);
    size_t padding = paddingLength(text);
    // Padding is accepted only on a text whose length is a multiple of four: "TQ==" and "TQ" both
    // decode, "TQ=" does not.
    if (padding > 0 && text.size() % 4 != 0)
        return std::nullopt;
    return decodeUnpadded(text.substr(0, text.size() - padding), reverse);
}

}  // namespace murel::Base64
