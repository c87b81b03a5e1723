/*
 * Produces a recent, size-bounded, anonymised text export of the library's own log entries. recent
 * filters entries by subsystem and time window, formats each through line, then passes the text
 * through cut, anonymised and cut again. anonymised works on NFC-normalised ICU strings and
 * replaces, in order, the home folder, volume names, e-mail addresses and the user's names. Those
 * come from an Identity that current reads from the installed host machine. When ICU fails, the
 * regex helpers leave the text unchanged.
 */
#include "services/LogExport.h"

#include "platform/HostMachine.h"
#include "support/MurelKit.h"
#include "support/Unicode.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <unicode/regex.h>
#include <unicode/ustring.h>

namespace murel::LogExport {

namespace {

std::string iso8601(Date date)
{
    // Flooring drops fractions and rounds times before the epoch down rather than toward zero.
    auto seconds = static_cast<std::time_t>(std::floor(date.unixTime()));
    std::tm parts {};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// pattern with every character taken literally.
icu::UnicodeString literal(const icu::UnicodeString& text)
{
    icu::UnicodeString escaped;
    for (int32_t index = 0; index < text.length(); ++index) {
        char16_t unit = text.charAt(index);
        // ASCII letters, digits and every unit from 0x80 up stay as they are; each other unit gets
        // a backslash, which ICU reads as a literal. Example: "a.b" becomes "a\.b".
        bool plain = (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') || (unit >= '0' && unit <= '9') || unit >= 0x80;
        if (!plain)
            escaped += u'\\';
        escaped += unit;
    }
    return escaped;
}

icu::UnicodeString unicode(std::string_view text) { return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))); }

std::string utf8(const icu::UnicodeString& text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

// Replaces every match of pattern; a pattern that cannot be built leaves text as it is.
icu::UnicodeString replacingAll(const icu::UnicodeString& text, const icu::UnicodeString& pattern, uint32_t flags,
    const std::function<icu::UnicodeString(const icu::UnicodeString&)>& replacement)
{
    UErrorCode status = U_ZERO_ERROR;
    // A pattern ICU cannot compile gives back the input unchanged.
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(pattern, flags, status));
    if (U_FAILURE(status) || !compiled)
        return text;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(text, status));
    if (U_FAILURE(status) || !matcher)
        return text;
    icu::UnicodeString result;
    int32_t copied = 0;
    // Copies the unmatched stretch before each match, then its replacement; an ICU error at any
    // point returns the original text, never a partial one.
    while (matcher->find(status) && U_SUCCESS(status)) {
        int32_t start = matcher->start(status);
        int32_t end = matcher->end(status);
        result.append(text, copied, start - copied);
        result.append(replacement(icu::UnicodeString(text, start, end - start)));
        copied = end;
    }
    if (U_FAILURE(status))
        return text;
    // Appends whatever follows the last match.
    result.append(text, copied, text.length() - copied);
    return result;
}

icu::UnicodeString replacingAll(const icu::UnicodeString& text, const icu::UnicodeString& pattern, uint32_t flags, const icu::UnicodeString& placeholder)
{
    return replacingAll(text, pattern, flags, [&](const icu::UnicodeString&) { return placeholder; });
}

// NFC and then trimming, so identity values share the normal form that anonymised gives the log
// text.
std::string prepared(std::string_view value) { return Unicode::trimmingWhitespace(Unicode::nfc(value)); }

icu::UnicodeString anonymisedHome(const icu::UnicodeString& text, const Identity& identity)
{
    std::string home = prepared(identity.homeFolder.string());
    // A home shorter than two graphemes, such as "/" or an empty one, is left alone, so no lone
    // slash is replaced.
    if (Unicode::graphemeCount(home) < 2)
        return text;
    // Case-insensitive, and only where no letter, digit, '_' or '-' follows: with home
    // "/home/user", "/home/user/x" becomes "~/x" but "/home/users" stays.
    return replacingAll(text, literal(unicode(home)) + u"(?![\\p{L}\\p{N}_-])", UREGEX_CASE_INSENSITIVE, u"~");
}

icu::UnicodeString anonymisedNames(const icu::UnicodeString& text, const Identity& identity)
{
    struct Name {
        std::string value;
        icu::UnicodeString placeholder;
    };
    std::vector<Name> names;
    for (auto [value, placeholder] : {std::pair<const std::string&, const char16_t*> {identity.userName, u"<user>"},
             {identity.fullUserName, u"<name>"}, {identity.computerName, u"<computer>"}}) {
        std::string clean = prepared(value);
        // Names of two graphemes or fewer are skipped.
        if (Unicode::graphemeCount(clean) > 2)
            names.push_back({clean, placeholder});
    }
    if (names.empty())
        return text;
    // Longest first, so the alternation tries a full name before a shorter one inside it;
    // stable_sort keeps the listed order among equal lengths.
    std::stable_sort(names.begin(), names.end(),
        [](const Name& left, const Name& right) { return Unicode::graphemeCount(left.value) > Unicode::graphemeCount(right.value); });
    icu::UnicodeString alternatives;
    for (const Name& name : names) {
        if (!alternatives.isEmpty())
            alternatives += u'|';
        alternatives += literal(unicode(name.value));
    }
    // Whole words only: no letter, digit or '_' may touch either side of the match.
    icu::UnicodeString pattern = u"(?<![\\p{L}\\p{N}_])(?:" + alternatives + u")(?![\\p{L}\\p{N}_])";
    // Maps the match back to its placeholder by case-folded comparison, in the same longest-first
    // order; a match equal to no name is kept.
    return replacingAll(text, pattern, UREGEX_CASE_INSENSITIVE, [&](const icu::UnicodeString& match) {
        for (const Name& name : names)
            if (match.caseCompare(unicode(name.value), U_FOLD_CASE_DEFAULT) == 0)
                return name.placeholder;
        return match;
    });
}

}  // namespace

Identity Identity::current()
{
    std::shared_ptr<const HostMachine> machine = installedHostMachine();
    // Without an installed host machine every field is empty, and the steps above then replace no
    // home or names.
    if (!machine)
        return {};
    return {machine->homeFolder(), machine->userName(), machine->fullUserName(), machine->computerName()};
}

std::string line(const LogEntry& entry)
{
    std::string_view word = rawValue(entry.level);
    // A level with no raw name prints as "log".
    if (word.empty())
        word = "log";
    return iso8601(entry.date) + " [" + entry.category + "] " + std::string(word) + " " + entry.message;
}

std::string cut(std::string_view text, std::int64_t maxBytes)
{
    // Keeps the last maxBytes bytes, with a negative limit meaning zero. The start then moves past
    // UTF-8 continuation bytes and past the first newline, so the result starts with a whole line.
    // Example: "ab\ncd" with 4 keeps "b\ncd" and returns "cd"; a tail with no newline is kept as
    // it is.
    size_t limit = maxBytes < 0 ? 0 : static_cast<size_t>(maxBytes);
    if (text.size() <= limit)
        return std::string(text);
    std::string_view kept = text.substr(text.size() - limit);
    while (!kept.empty() && (static_cast<unsigned char>(kept.front()) & 0xC0) == 0x80)
        kept.remove_prefix(1);
    if (size_t lineBreak = kept.find('\n'); lineBreak != std::string_view::npos)
        kept.remove_prefix(lineBreak + 1);
    return std::string(kept);
}

std::string anonymised(std::string_view text, const Identity& identity)
{
    // NFC first, so composed and decomposed spellings in the log match the NFC-normalised identity
    // values.
    icu::UnicodeString result = unicode(Unicode::nfc(text));
    result = anonymisedHome(result, identity);
    // Runs after the home step: each volume name up to the next slash or line end becomes <disk>.
    result = replacingAll(result, u"/Volumes/[^/\\n]+", 0, u"/Volumes/<disk>");
    // The look-behind and possessive local part keep a match from starting inside an address; the
    // domain needs at least one dot.
    result = replacingAll(result, u"(?<![\\p{L}\\p{N}._%+-])[\\p{L}\\p{N}._%+-]++@[\\p{L}\\p{N}-]+(?:\\.[\\p{L}\\p{N}-]+)+", 0, u"<email>");
    // Names go last, so a name that was part of an address has already gone into <email>.
    result = anonymisedNames(result, identity);
    return utf8(result);
}

std::string recent(const std::vector<LogEntry>& entries, std::int64_t minutes, std::int64_t maxBytes, Date now, const Identity& identity)
{
    // now minus minutes × 60 seconds; an entry dated exactly at start is kept.
    Date start {now.secondsSinceReferenceDate - 60.0 * static_cast<double>(minutes)};
    std::string text;
    bool first = true;
    for (const LogEntry& entry : entries) {
        // Only entries of this library's subsystem are exported.
        if (entry.subsystem != MurelKit::subsystem() || entry.date < start)
            continue;
        if (!first)
            text += '\n';
        text += line(entry);
        first = false;
    }
    // Removes NUL bytes before the text reaches ICU.
    std::erase(text, '\0');
    // The first cut bounds the regex work. Placeholders can be longer or shorter than what they
    // replace, such as "<computer>" for a short name, so a second cut restores the byte limit.
    return cut(anonymised(cut(text, maxBytes), identity), maxBytes);
}

std::string recent(std::int64_t minutes, std::int64_t maxBytes, Date now)
{
    // Reads the shared store's entries and the current identity at the time of the call.
    return recent(LogStore::shared().entries(), minutes, maxBytes, now, Identity::current());
}

}  // namespace murel::LogExport
