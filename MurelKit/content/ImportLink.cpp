#include "content/ImportLink.h"

namespace murel {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Every character is a printable ASCII one and every "%" starts a full escape.
bool hasOnlyURLCharacters(std::string_view text)
{
    for (size_t index = 0; index < text.size(); ++index) {
        const auto c = static_cast<unsigned char>(text[index]);
        if (c <= 0x20 || c >= 0x7F)
            return false;
        if (c == '%' && (index + 2 >= text.size() || hexValue(text[index + 1]) < 0 || hexValue(text[index + 2]) < 0))
            return false;
    }
    return true;
}

std::string percentDecoded(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '%') {
            decoded.push_back(static_cast<char>(hexValue(text[index + 1]) * 16 + hexValue(text[index + 2])));
            index += 2;
        } else {
            decoded.push_back(text[index]);
        }
    }
    return decoded;
}

bool isScheme(std::string_view text)
{
    if (text.empty() || !isLetter(text.front()))
        return false;
    for (char c : text)
        if (!isLetter(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

// The host of an authority: without user information and port. Absent when the port is not
// a number.
std::optional<std::string> hostOf(std::string_view authority)
{
    if (size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view port;
    if (authority.starts_with('[')) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        port = authority.substr(close + 1);
        authority = authority.substr(0, close + 1);
        if (!port.empty() && !port.starts_with(':'))
            return std::nullopt;
    } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        port = authority.substr(colon);
        authority = authority.substr(0, colon);
    }
    for (char c : port.substr(port.empty() ? 0 : 1))
        if (!isDigit(c))
            return std::nullopt;
    return std::string(authority);
}

std::vector<ImportLink::QueryItem> queryItemsOf(std::string_view query)
{
    std::vector<ImportLink::QueryItem> items;
    if (query.empty())
        return items;
    while (true) {
        const size_t end = query.find('&');
        const std::string_view item = query.substr(0, end);
        const size_t equals = item.find('=');
        if (equals == std::string_view::npos)
            items.push_back({percentDecoded(item), std::nullopt});
        else
            items.push_back({percentDecoded(item.substr(0, equals)), percentDecoded(item.substr(equals + 1))});
        if (end == std::string_view::npos)
            return items;
        query.remove_prefix(end + 1);
    }
}

}  // namespace

std::optional<ImportLink> ImportLink::parse(std::string_view url)
{
    if (!hasOnlyURLCharacters(url))
        return std::nullopt;
    const size_t schemeEnd = url.find_first_of(":/?#");
    if (schemeEnd == std::string_view::npos || url[schemeEnd] != ':' || !isScheme(url.substr(0, schemeEnd)))
        return std::nullopt;

    ImportLink link;
    link.scheme = std::string(url.substr(0, schemeEnd));
    std::string_view rest = url.substr(schemeEnd + 1);
    rest = rest.substr(0, rest.find('#'));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const size_t authorityEnd = rest.find_first_of("/?");
        link.host = hostOf(rest.substr(0, authorityEnd));
        if (!link.host)
            return std::nullopt;
        rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    }
    if (size_t question = rest.find('?'); question != std::string_view::npos)
        link.queryItems = queryItemsOf(rest.substr(question + 1));
    return link;
}

std::optional<std::string> ImportLink::firstQueryValue(std::string_view name) const
{
    for (const QueryItem& item : queryItems)
        if (item.name == name)
            return item.value;
    return std::nullopt;
}

}  // namespace murel
