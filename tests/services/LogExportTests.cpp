/*
 * Checks LogExport, which turns log entries into a text export. recent keeps entries of the
 * program's subsystem from a window before a given date and formats each with line. It then
 * replaces the personal data an Identity describes and cuts the result to a byte limit, keeping
 * the newest whole lines. Arguments logged privately appear only as <private>.
 */
#include "services/LogExport.h"

#include "support/MurelKit.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

using LogExport::Identity;

const Identity identity {"/Users/abc", "abc", "Abc Xyz", "Studio Mac"};

// Builds an entry of the program's subsystem dated in seconds since the reference date, at info
// level in the Stage category by default.
LogEntry entry(double secondsSinceReferenceDate, std::string message, LogLevel level = LogLevel::info, std::string category = "Stage")
{
    return {Date {secondsSinceReferenceDate}, level, MurelKit::subsystem(), std::move(category), std::move(message), 1};
}

TEST(LogExportCut, KeepsTheNewestWholeLines)
{
    struct Case {
        const char* name;
        std::string text;
        std::int64_t maxBytes;
        std::string expected;
    };
    // cut keeps the tail: whole lines from the end while they fit, or the end of a single line
    // that is too long. It then drops UTF-8 continuation bytes at the front so no character is
    // split. The result never exceeds maxBytes.
    const Case cases[] = {
        {"exactly the limit", "aaa\nbbb", 7, "aaa\nbbb"},
        {"one byte more drops the first line", "aaa\nbbbb", 7, "bbbb"},
        {"three lines cut to seven bytes", "aaa\nbbb\nccc", 7, "ccc"},
        {"one long line keeps its tail", "abcdefghij", 4, "ghij"},
        {"zero bytes", "abc", 0, ""},
        // "é" is two bytes; keeping 4 bytes of "xé123" starts inside it.
        {"a character cut at the front is dropped", "x\xC3\xA9" "123", 4, "123"},
        {"a four-byte character cut at the front", "\xF0\x9F\x98\x80" "ab", 4, "ab"},
        {"a whole character at the front stays", "x\xC3\xA9" "12", 4, "\xC3\xA9" "12"},
    };
    for (const Case& testCase : cases) {
        std::string result = LogExport::cut(testCase.text, testCase.maxBytes);
        EXPECT_EQ(result, testCase.expected) << testCase.name;
        EXPECT_LE(result.size(), static_cast<size_t>(testCase.maxBytes)) << testCase.name;
    }
}

TEST(LogExportAnonymise, ReplacesPersonalData)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    // Home paths become ~, case-insensitively, only where the account name ends at a boundary.
    // Volume names become <disk>, addresses <email> and the full name <name>. The computer name
    // becomes <computer> case-insensitively, and the account name becomes <user> only as a whole
    // word, where digits and underscores count as part of the word.
    const Case cases[] = {
        {"/Users/abc/Library", "~/Library"},
        {"/users/ABC/x", "~/x"},
        // The home rule leaves both; the name rule then takes the account name before a hyphen.
        {"/Users/abc2 /Users/abc-old", "/Users/abc2 /Users/<user>-old"},
        {"/Users/abc.txt", "~.txt"},
        {"open /Users/abc", "open ~"},
        {"/Volumes/Backup Disk/photos", "/Volumes/<disk>/photos"},
        {"mail jo.doe+x@mail.example.org now", "mail <email> now"},
        {"Abc Xyz said abc", "<name> said <user>"},
        {"abcd abc_ abc1 xabc ABC", "abcd abc_ abc1 xabc <user>"},
        {"on studio mac", "on <computer>"},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(LogExport::anonymised(testCase.text, identity), testCase.expected) << testCase.text;
}

TEST(LogExportAnonymise, ShortNamesAndEmptyIdentityStay)
{
    // Two-letter account names, a one-letter full name, a root home and an empty identity change
    // nothing.
    Identity shortNames {"/", "ab", "X", ""};
    EXPECT_EQ(LogExport::anonymised("ab and X in /", shortNames), "ab and X in /");
    EXPECT_EQ(LogExport::anonymised("nothing here", Identity {}), "nothing here");
}

TEST(LogExport, LinesOfTheSubsystemWithinTheWindow)
{
    // 2026-03-01T08:05:09Z
    double at = 794045109;
    LogEntry other = entry(at, "not ours");
    other.subsystem = "org.other";
    // A window of 10 spans 600 seconds and includes its old end: at minus 600 stays and at minus
    // 601 goes. An entry one second after the date is still kept, another subsystem's entry is
    // dropped, and the NUL byte is removed from the message.
    std::vector<LogEntry> entries {
        entry(at - 601, "too old"),
        entry(at - 600, "first"),
        other,
        entry(at, "broke", LogLevel::error, "Wallpaper"),
        entry(at + 1, std::string("fault \0 nul", 11), LogLevel::fault),
    };
    std::string text = LogExport::recent(entries, 10, 10000, Date {at}, Identity {});
    // Each line holds a UTC timestamp, the category in brackets, the level and the message. Lines
    // are joined by newlines with no trailing one.
    EXPECT_EQ(text,
        "2026-03-01T07:55:09Z [Stage] info first\n"
        "2026-03-01T08:05:09Z [Wallpaper] error broke\n"
        "2026-03-01T08:05:10Z [Stage] fault fault  nul");
}

TEST(LogExport, PlaceholdersLongerThanTheirNameAreCutAgain)
{
    double at = 794045109;
    std::vector<LogEntry> entries {entry(at, "Max: x@y.de x@y.de")};
    std::string once = LogExport::recent(entries, 1, 10000, Date {at}, identity);
    // The same text limited to its own length before anonymising still fits after it.
    std::int64_t limit = static_cast<std::int64_t>(LogExport::line(entries[0]).size());
    // A limit one byte under the raw line forces a cut. Each 6-byte address becomes the 7-byte
    // <email>, so the anonymised text must be cut again and still fit.
    std::string cutText = LogExport::recent(entries, 1, limit - 1, Date {at}, identity);
    EXPECT_TRUE(once.ends_with("Max: <email> <email>"));
    EXPECT_LE(static_cast<std::int64_t>(cutText.size()), limit - 1);
}

TEST(LogExport, PrivateArgumentsNeverReachTheExport)
{
    // The shared store is cleared before and after, so entries from other tests neither show up
    // here nor are left behind.
    LogStore::shared().clear();
    MurelKit::logger("Uninstall").info("removing {}", privately(std::string("/home/secret")));
    // Without an entry list, recent reads the shared LogStore. The value wrapped by privately was
    // logged as <private>, so the path never appears.
    std::string text = LogExport::recent(1, 10000, Date::now());
    EXPECT_NE(text.find("[Uninstall] info removing <private>"), std::string::npos);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    LogStore::shared().clear();
}

}  // namespace
}  // namespace murel
