/*
 * Parses absolute URLs by peeling delimiters in a fixed order: the scheme before the first ":",
 * then a fragment after the first "#", then a query after the first "?", then an authority when
 * "//" follows, leaving the rest as the path. The percent helpers escape and unescape single bytes
 * on their own and are not used by the parser.
 */
#include "support/URL.h"

#include "support/Ascii.h"

namespace murel {

bool URL::isScheme(std::string_view text)
{
    // The scheme must start with a letter, so "1x" and an empty scheme both fail.
    if (text.empty() || !Ascii::isLetter(text.front()))
        return false;
    for (char character : text) {
        if (!Ascii::isLetter(character) && !Ascii::isDigit(character) && character != '+' && character != '-' && character != '.')
            return false;
    }
    return true;
}

namespace {

// Splits the text after "//" and before the path: user information is dropped, a bracketed
// IPv6 literal keeps its brackets. False when the port is not digits or a "[" is not closed.
bool splitAuthority(std::string_view authority, URL& url)
{
    // The last "@" ends the user information, so "a@b@host" leaves "host".
    if (size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::optional<std::string_view> port;
    // A bracketed host ends at the first "]"; anything after it must start with ":" to be a port.
    if (authority.starts_with('[')) {
        size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return false;
            port = after.substr(1);
        }
    } else if (size_t separator = authority.find(':'); separator != std::string_view::npos) {
        host = authority.substr(0, separator);
        port = authority.substr(separator + 1);
    }
    // An empty port passes the digit loop because it has no characters, which is how "host:" is
    // accepted with no port.
    if (port) {
        for (char character : *port) {
            if (!Ascii::isDigit(character))
                return false;
        }
    }
    url.host = std::string(host);
    // "host:" names no port, as browsers read it.
    if (port && !port->empty())
        url.port = std::string(*port);
    return true;
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text)
{
    // Only the first colon is tried: "mailto:a@b" gives scheme "mailto" and path "a@b", and text
    // whose part before that colon is not a scheme fails as a whole.
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || !isScheme(text.substr(0, colon)))
        return std::nullopt;
    URL url;
    url.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    // The fragment is cut before the query, so "x:/p#a?b" has fragment "a?b" and no query.
    if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (size_t question = rest.find('?'); question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        size_t authorityEnd = rest.find('/');
        if (!splitAuthority(rest.substr(0, authorityEnd), url))
            return std::nullopt;
        rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    }
    url.path = std::string(rest);
    return url;
}

std::string percentEncoded(std::string_view text, std::string_view alsoAllowed)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    for (char raw : text) {
        // Taken unsigned so a byte above 0x7F indexes the table from 0 to 15: byte 0xC3 becomes
        // "%C3".
        auto character = static_cast<unsigned char>(raw);
        bool unreserved = Ascii::isLetter(raw) || Ascii::isDigit(raw) || raw == '-' || raw == '.' || raw == '_' || raw == '~';
        if (unreserved || alsoAllowed.find(raw) != std::string_view::npos) {
            result += raw;
            continue;
        }
        result += '%';
        result += digits[character >> 4];
        result += digits[character & 0x0F];
    }
    return result;
}

std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '%') {
            decoded.push_back(text[index]);
            continue;
        }
        // A "%" needs two characters after it: "%4" at the end fails, while "%41" ending the text
        // passes.
        if (index + 2 >= text.size())
            return std::nullopt;
        int high = Ascii::hexValue(text[index + 1]);
        int low = Ascii::hexValue(text[index + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // High digit times 16 plus low: "%2F" gives 2 * 16 + 15 = 47. Any byte can come out, NUL
        // included, and the result is not checked as UTF-8.
        decoded.push_back(static_cast<char>(high * 16 + low));
        index += 2;
    }
    return decoded;
}

}  // namespace murel
