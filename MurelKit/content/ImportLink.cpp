/*
 * Turns link text into an ImportLink: the text is screened character by character, handed to
 * URL::parse, and its query is split into percent-decoded items. Any step that fails makes the
 * whole link absent rather than partly read.
 */
#include "content/ImportLink.h"

#include "support/Ascii.h"

namespace murel {

namespace {

// Every character is a printable ASCII one and every "%" starts a full escape.
bool hasOnlyURLCharacters(std::string_view text)
{
    for (size_t index = 0; index < text.size(); ++index) {
        const auto c = static_cast<unsigned char>(text[index]);
        if (c <= 0x20 || c >= 0x7F)
            return false;
        // Example: "%4" at the end fails because index + 2 reaches the size; "%41" passes.
        if (c == '%' && (index + 2 >= text.size() || Ascii::hexValue(text[index + 1]) < 0 || Ascii::hexValue(text[index + 2]) < 0))
            return false;
    }
    return true;
}

std::optional<ImportLink::QueryItem> queryItemOf(std::string_view item)
{
    // Only the first "=" splits, so "a=b=c" has name "a" and value "b=c"; both parts must decode
    // or the link is refused.
    const size_t equals = item.find('=');
    auto name = percentDecoded(item.substr(0, equals));
    if (!name)
        return std::nullopt;
    if (equals == std::string_view::npos)
        return ImportLink::QueryItem {std::move(*name), std::nullopt};
    auto value = percentDecoded(item.substr(equals + 1));
    if (!value)
        return std::nullopt;
    return ImportLink::QueryItem {std::move(*name), std::move(*value)};
}

// Items are separated by "&"; an empty query has none.
std::optional<std::vector<ImportLink::QueryItem>> queryItemsOf(std::string_view query)
{
    std::vector<ImportLink::QueryItem> items;
    if (query.empty())
        return items;
    while (true) {
        // Splits on every "&", so "a&&b" hands an empty middle item to queryItemOf like any other.
        const size_t end = query.find('&');
        auto item = queryItemOf(query.substr(0, end));
        if (!item)
            return std::nullopt;
        items.push_back(std::move(*item));
        if (end == std::string_view::npos)
            return items;
        query.remove_prefix(end + 1);
    }
}

}  // namespace

std::optional<ImportLink> ImportLink::parse(std::string_view text)
{
    // Screening comes first, so URL::parse never sees blanks, control or non-ASCII bytes.
    if (!hasOnlyURLCharacters(text))
        return std::nullopt;
    auto url = URL::parse(text);
    if (!url)
        return std::nullopt;
    // A URL without a query reads as an empty one and gives no items.
    auto items = queryItemsOf(url->query.value_or(""));
    if (!items)
        return std::nullopt;
    return ImportLink {std::move(*url), std::move(*items)};
}

std::optional<std::string> ImportLink::firstQueryValue(std::string_view name) const
{
    for (const QueryItem& item : queryItems)
        if (item.name == name)
            return item.value;
    return std::nullopt;
}

}  // namespace murel
