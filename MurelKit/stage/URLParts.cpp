#include "stage/URLParts.h"

namespace murel {

namespace {

bool isAlpha(char character) { return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z'); }
bool isDigit(char character) { return character >= '0' && character <= '9'; }

int hexValue(char character)
{
    if (isDigit(character))
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<URLParts> URLParts::parse(std::string_view text)
{
    size_t colon = text.find(':');
    // The scheme must be non-empty and start with a letter; its later characters may also be
    // digits, "+", "-" or ".".
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0]))
        return std::nullopt;
    for (char character : text.substr(0, colon)) {
        if (!isAlpha(character) && !isDigit(character) && character != '+' && character != '-' && character != '.')
            return std::nullopt;
    }
    URLParts parts;
    parts.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    rest = rest.substr(0, rest.find_first_of("?#"));

    // Without "//" there is no host, and everything after the colon is path, as in "mailto:x".
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        size_t authorityEnd = rest.find('/');
        std::string_view authority = rest.substr(0, authorityEnd);
        rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
        // The last "@" ends any user information, so "a@b@host" leaves "host".
        if (size_t at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        std::string_view hostPart = authority;
        std::string_view portPart;
        bool hasPortSeparator = false;
        // A bracketed host keeps its brackets, and colons inside them are not port separators;
        // only ":port" may follow the "]".
        if (authority.starts_with('[')) {
            size_t close = authority.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            hostPart = authority.substr(0, close + 1);
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':')
                    return std::nullopt;
                hasPortSeparator = true;
                portPart = after.substr(1);
            }
        } else if (size_t separator = authority.find(':'); separator != std::string_view::npos) {
            hostPart = authority.substr(0, separator);
            portPart = authority.substr(separator + 1);
            hasPortSeparator = true;
        }
        for (char character : portPart) {
            if (!isDigit(character))
                return std::nullopt;
        }
        parts.host = std::string(hostPart);
        // "host:" names no port, as browsers read it.
        if (hasPortSeparator && !portPart.empty())
            parts.port = std::string(portPart);
    }
    parts.path = std::string(rest);
    return parts;
}

std::optional<std::string> URLParts::decodedPath() const
{
    std::string decoded;
    decoded.reserve(path.size());
    for (size_t index = 0; index < path.size(); ++index) {
        if (path[index] != '%') {
            decoded.push_back(path[index]);
            continue;
        }
        // An escape needs two characters after the "%", so a "%" within the last two characters is
        // malformed.
        if (index + 2 >= path.size())
            return std::nullopt;
        int high = hexValue(path[index + 1]);
        int low = hexValue(path[index + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For "%2F" this is 2 * 16 + 15 = 47, a "/".
        decoded.push_back(static_cast<char>(high * 16 + low));
        index += 2;
    }
    return decoded;
}

}  // namespace murel
