#include "services/PropertyListXMLBounds.h"

#include "services/PropertyList.h"

#include <cstdint>
#include <vector>

namespace murel::PropertyList {

namespace {

constexpr std::size_t none = std::string_view::npos;
constexpr std::string_view whitespace = " \t\r\n";

// libplist skips text in double quotes inside processing instructions, DOCTYPEs (their
// internal subsets too) and tags, but nowhere else, and knows no single quotes.

// Where terminator first starts at or after from outside double quotes; none when it never
// does or a quote is left open (libplist rejects both).
std::size_t findOutsideQuotes(std::string_view text, std::size_t from, std::string_view terminator)
{
    std::size_t match = text.find(terminator, from);
    for (std::size_t at = from;;) {
        if (match != none && match < at)
            match = text.find(terminator, at);
        std::size_t quote = text.find('"', at);
        if (match == none || quote == none || match < quote)
            return match;
        std::size_t closing = text.find('"', quote + 1);
        if (closing == none)
            return none;
        at = closing + 1;
    }
}

// Where the first of stops (a double quote among them) is at or after from outside double
// quotes; none likewise.
std::size_t findAnyOutsideQuotes(std::string_view text, std::size_t from, std::string_view stops)
{
    for (std::size_t at = from;;) {
        std::size_t found = text.find_first_of(stops, at);
        if (found == none || text[found] != '"')
            return found;
        std::size_t closing = text.find('"', found + 1);
        if (closing == none)
            return none;
        at = closing + 1;
    }
}

// Just past the end tag of an element named name whose text starts at from, comments and CDATA
// sections in the text included; none when libplist rejects the text (any other markup in it).
std::size_t endOfText(std::string_view text, std::size_t from, std::string_view name)
{
    std::size_t at = from;
    while (true) {
        at = text.find('<', at);
        if (at == none)
            return none;
        std::string_view rest = text.substr(at + 1);
        if (rest.starts_with('/'))
            break;
        std::size_t end = rest.starts_with("!--") ? text.find("-->", at + 4) : rest.starts_with("![CDATA[") ? text.find("]]>", at + 9) : none;
        if (end == none)
            return none;
        at = end + 3;
    }
    at += 2;
    if (!text.substr(at).starts_with(name))
        return none;
    at = text.find_first_not_of(whitespace, at + name.size());
    return at == none || text[at] != '>' ? none : at + 1;
}

bool isTextElement(std::string_view name)
{
    for (std::string_view known : {"key", "string", "integer", "real", "true", "false", "data", "date"})
        if (name == known)
            return true;
    return false;
}

}  // namespace

// Follows libplist's XML reader step by step: the same markup is skipped the same way, and each
// array and dictionary is placed where the reader would place it. The reader stops at the end of
// the top value and takes nothing after it, so neither does this scan.
bool xmlWithinBounds(std::string_view bytes)
{
    // Not even a character reference may stand for U+0000 in XML; libplist would keep it.
    if (bytes.find('\0') != none)
        return false;
    enum class Open : std::uint8_t { plist, array, dictionary };
    std::vector<Open> open;
    // How deep the container new values go into is; 0 until the top value. An empty top
    // container takes what follows it too, though no end tag is open for it.
    int parentDepth = 0;
    bool hasTop = false;
    // Whether a value came since the last <plist>; an empty one is rejected.
    bool hasContent = false;
    std::uint64_t elements = 0;
    std::size_t at = 0;
    while (true) {
        at = bytes.find_first_not_of(whitespace, at);
        if (at == none)
            return true;
        if (bytes[at] != '<' || at + 1 >= bytes.size())
            return false;
        std::string_view rest = bytes.substr(at + 1);
        if (rest.starts_with('?')) {
            std::size_t end = findOutsideQuotes(bytes, at + 1, "?>");
            if (end == none)
                return false;
            at = end + 2;
            continue;
        }
        if (rest.starts_with("!--")) {
            std::size_t end = bytes.find("-->", at + 4);
            if (end == none)
                return false;
            at = end + 3;
            continue;
        }
        if (rest.starts_with("!DOCTYPE")) {
            // An internal subset ends at the first "]>" outside quotes, in a comment or not.
            std::size_t end = findAnyOutsideQuotes(bytes, at + 9, "\"[>");
            if (end != none && bytes[end] == '[') {
                end = findOutsideQuotes(bytes, end, "]>");
                if (end != none)
                    ++end;
            }
            // One that never ends is all the reader reads: it ends there, or fails.
            if (end == none)
                return true;
            at = end + 1;
            continue;
        }
        if (rest.starts_with('!'))
            return false;

        // A tag: its name, then attributes up to a '>' outside quotes.
        std::size_t nameEnd = bytes.find_first_of(" \r\n\t<>", at + 1);
        std::size_t close = nameEnd == none || bytes[nameEnd] == '>' ? nameEnd : findAnyOutsideQuotes(bytes, nameEnd, "\"<>");
        if (close == none || bytes[close] != '>')
            return false;
        std::string_view name = bytes.substr(at + 1, nameEnd - at - 1);
        bool empty = bytes[close - 1] == '/';
        if (empty && close == nameEnd)
            name.remove_suffix(1);
        at = close + 1;
        if (!name.starts_with('/') && ++elements > maximumValues + 1)
            return false;

        if (name == "plist") {
            // The reader stops at a second list.
            if (open.empty() && hasTop)
                return true;
            if (empty)
                return false;
            open.push_back(Open::plist);
            hasContent = false;
            continue;
        }
        if (name == "/plist") {
            if (!hasContent || open.empty() || open.back() != Open::plist)
                return false;
            open.pop_back();
            continue;
        }
        hasContent = true;
        if (name.starts_with('/')) {
            bool matches = !open.empty()
                && ((name == "/array" && open.back() == Open::array) || (name == "/dict" && open.back() == Open::dictionary));
            if (!matches)
                return false;
            open.pop_back();
            // The top value ended: the reader takes nothing after it.
            if (--parentDepth == 0)
                return true;
            continue;
        }
        bool isArray = name == "array";
        if (!isArray && name != "dict") {
            if (!isTextElement(name) || (!empty && (at = endOfText(bytes, at, name)) == none))
                return false;
            // A top value that holds no others is all the reader takes.
            if (!hasTop)
                return true;
            continue;
        }
        int depth = parentDepth + 1;
        if (depth > maximumDepth + 1)
            return false;
        hasTop = true;
        if (depth == 1 || !empty)
            parentDepth = depth;
        if (!empty)
            open.push_back(isArray ? Open::array : Open::dictionary);
    }
}

}  // namespace murel::PropertyList
