#pragma once

#include <string>
#include <string_view>

// ASCII character tests and case mapping that, unlike <cctype>, ignore the C locale and
// never see a non-ASCII byte as a letter.
namespace murel::Ascii {

constexpr bool isLetter(char character) { return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z'); }

constexpr bool isDigit(char character) { return character >= '0' && character <= '9'; }

// The value of a hexadecimal digit in either case, or -1 when character is none.
constexpr int hexValue(char character)
{
    if (isDigit(character))
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

constexpr char lowered(char character) { return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character; }

// Only A to Z change; every other byte, UTF-8 included, is kept.
inline std::string lowered(std::string_view text)
{
    std::string result(text);
    for (char& character : result)
        character = lowered(character);
    return result;
}

}  // namespace murel::Ascii
