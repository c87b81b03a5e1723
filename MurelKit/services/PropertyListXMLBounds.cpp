#include "services/PropertyListXMLBounds.h"

#include "services/PropertyList.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace murel::PropertyList {

namespace {

constexpr std::size_t none = std::string_view::npos;
constexpr std::string_view whitespace = " \t\r\n";

// libplist replaces each character reference in a string or key by moving the rest of its run of
// text (up to the next comment, CDATA section or end tag) down over it, so a long run of them
// takes time that grows with the square of its length: "&amp;" filling a list to the size limit
// took over 3 minutes. Lists whose references would move more bytes than this (tens of
// milliseconds) are refused.
constexpr std::uint64_t maximumReferenceMoves = 64 * maximumBytes;

// The input and how much of it the scan has looked at. Every search goes through here and ends
// where the markup it is in ends, so no byte is looked at more than a few times.
class Scan {
public:
    explicit Scan(std::string_view bytes)
        : bytes_(bytes)
    {
    }

    bool withinBounds();
    std::uint64_t bytesExamined() const { return examined_; }

private:
    // Where text first starts at or after from, wholly before limit; none when it does not.
    std::size_t find(std::string_view text, std::size_t from, std::size_t limit = none);
    std::size_t findFirstOf(std::string_view stops, std::size_t from);
    std::size_t skipWhitespace(std::size_t from);
    std::size_t findOutsideQuotes(std::size_t from, std::string_view terminator);
    std::size_t findAnyOutsideQuotes(std::size_t from, std::string_view stops);
    std::size_t endOfText(std::size_t from, std::string_view name);
    bool withinReferenceMoves(std::size_t from, std::size_t end);
    // Counts what a search from from looked at, up to found (to limit when it found nothing),
    // and gives found.
    std::size_t looked(std::size_t from, std::size_t found, std::size_t limit);

    std::string_view bytes_;
    std::uint64_t examined_ = 0;
    std::uint64_t referenceMoves_ = 0;
};

std::size_t Scan::looked(std::size_t from, std::size_t found, std::size_t limit)
{
    std::size_t end = found == none ? std::min(limit, bytes_.size()) : found + 1;
    examined_ += end > from ? end - from : 0;
    return found;
}

std::size_t Scan::find(std::string_view text, std::size_t from, std::size_t limit)
{
    return looked(from, bytes_.substr(0, limit).find(text, from), limit);
}

std::size_t Scan::findFirstOf(std::string_view stops, std::size_t from)
{
    return looked(from, bytes_.find_first_of(stops, from), none);
}

std::size_t Scan::skipWhitespace(std::size_t from)
{
    return looked(from, bytes_.find_first_not_of(whitespace, from), none);
}

// libplist skips text in double quotes inside processing instructions, DOCTYPEs (their
// internal subsets too) and tags, but nowhere else, and knows no single quotes.

// Where terminator first starts at or after from outside double quotes; none when it never
// does or a quote is left open (libplist rejects both). A quote is looked for only before the
// terminator found: one further on belongs to later markup, and looking for it from every
// piece of markup would look at the rest of the input each time.
std::size_t Scan::findOutsideQuotes(std::size_t from, std::string_view terminator)
{
    std::size_t match = none;
    for (std::size_t at = from;;) {
        // A match skipped inside quotes is looked for again, from past them.
        if (match == none || match < at)
            match = find(terminator, at);
        if (match == none)
            return none;
        std::size_t quote = find("\"", at, match);
        if (quote == none)
            return match;
        std::size_t closing = find("\"", quote + 1);
        if (closing == none)
            return none;
        at = closing + 1;
    }
}

// Where the first of stops (a double quote among them) is at or after from outside double
// quotes; none likewise.
std::size_t Scan::findAnyOutsideQuotes(std::size_t from, std::string_view stops)
{
    for (std::size_t at = from;;) {
        std::size_t found = findFirstOf(stops, at);
        if (found == none || bytes_[found] != '"')
            return found;
        std::size_t closing = find("\"", found + 1);
        if (closing == none)
            return none;
        at = closing + 1;
    }
}

// Just past the end tag of an element named name whose text starts at from, comments and CDATA
// sections in the text included; none when libplist rejects the text (any other markup in it)
// or its references would move too much.
std::size_t Scan::endOfText(std::size_t from, std::string_view name)
{
    bool replacesReferences = name == "string" || name == "key";
    std::size_t at = from;
    while (true) {
        std::size_t runEnd = find("<", at);
        if (runEnd == none || (replacesReferences && !withinReferenceMoves(at, runEnd)))
            return none;
        at = runEnd;
        std::string_view rest = bytes_.substr(at + 1);
        if (rest.starts_with('/'))
            break;
        std::size_t end = rest.starts_with("!--") ? find("-->", at + 4) : rest.starts_with("![CDATA[") ? find("]]>", at + 9) : none;
        if (end == none)
            return none;
        at = end + 3;
    }
    at += 2;
    if (!bytes_.substr(at).starts_with(name))
        return none;
    at = skipWhitespace(at + name.size());
    return at == none || bytes_[at] != '>' ? none : at + 1;
}

// Adds what replacing the references in the run of text from from to end moves: at most the
// rest of the run for each.
bool Scan::withinReferenceMoves(std::size_t from, std::size_t end)
{
    for (std::size_t reference = find("&", from, end); reference != none; reference = find("&", reference + 1, end))
        referenceMoves_ += end - reference;
    return referenceMoves_ <= maximumReferenceMoves;
}

bool isTextElement(std::string_view name)
{
    for (std::string_view known : {"key", "string", "integer", "real", "true", "false", "data", "date"})
        if (name == known)
            return true;
    return false;
}

// Follows libplist's XML reader step by step: the same markup is skipped the same way, and each
// array and dictionary is placed where the reader would place it. The reader stops at the end of
// the top value and takes nothing after it, so neither does this scan.
bool Scan::withinBounds()
{
    // Not even a character reference may stand for U+0000 in XML; libplist would keep it.
    if (find(std::string_view("\0", 1), 0) != none)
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
        at = skipWhitespace(at);
        if (at == none)
            return true;
        if (bytes_[at] != '<' || at + 1 >= bytes_.size())
            return false;
        std::string_view rest = bytes_.substr(at + 1);
        if (rest.starts_with('?')) {
            std::size_t end = findOutsideQuotes(at + 1, "?>");
            if (end == none)
                return false;
            at = end + 2;
            continue;
        }
        if (rest.starts_with("!--")) {
            std::size_t end = find("-->", at + 4);
            if (end == none)
                return false;
            at = end + 3;
            continue;
        }
        if (rest.starts_with("!DOCTYPE")) {
            // An internal subset ends at the first "]>" outside quotes, in a comment or not.
            std::size_t end = findAnyOutsideQuotes(at + 9, "\"[>");
            if (end != none && bytes_[end] == '[') {
                end = findOutsideQuotes(end, "]>");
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
        std::size_t nameEnd = findFirstOf(" \r\n\t<>", at + 1);
        std::size_t close = nameEnd == none || bytes_[nameEnd] == '>' ? nameEnd : findAnyOutsideQuotes(nameEnd, "\"<>");
        if (close == none || bytes_[close] != '>')
            return false;
        std::string_view name = bytes_.substr(at + 1, nameEnd - at - 1);
        bool empty = bytes_[close - 1] == '/';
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
            if (!isTextElement(name) || (!empty && (at = endOfText(at, name)) == none))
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

}  // namespace

bool xmlWithinBounds(std::string_view bytes)
{
    return Scan(bytes).withinBounds();
}

bool xmlWithinBounds(std::string_view bytes, std::uint64_t& bytesExamined)
{
    Scan scan(bytes);
    bool within = scan.withinBounds();
    bytesExamined = scan.bytesExamined();
    return within;
}

}  // namespace murel::PropertyList
