/*
 * Checks how ScreenSaverReport turns the wallpaper store's property list, the Spaces preferences,
 * the extension registry listing and the app's path into short report texts, and how facts()
 * gathers them into named entries. Fixtures are read from the source tree through PropertyList, so
 * the same checks run against both the XML and the binary encoding. The helpers storeDescription,
 * entryDescription, extensionCopies, appLocation and connectedDisplays are called directly with
 * built values. facts() is driven through Sources, whose fake tool runner, temporary home and
 * missing files decide which entries appear. Later tests require facts() to keep its text valid
 * UTF-8 and to cut long values at a character boundary.
 */
#include "services/ScreenSaverReport.h"

#include "fakes/FakeBundleInfo.h"
#include "fakes/FakeMountTable.h"
#include "fakes/FakeToolRunner.h"
#include "fakes/TemporaryFolder.h"
#include "services/PropertyList.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace murel {
namespace {

namespace fs = std::filesystem;

// Resolves a fixture under the source directory the build defines, so the tests do not depend on
// the working directory.
fs::path fixture(const char* name) { return fs::path(MUREL_SOURCE_DIRECTORY) / "tests/services/fixtures" / name; }

DefaultsValue::Dictionary readFixture(const char* name)
{
    // Binary mode keeps the bytes of a binary list unaltered before the whole file is handed to
    // PropertyList::read.
    std::ifstream stream(fixture(name), std::ios::binary);
    std::stringstream bytes;
    bytes << stream.rdbuf();
    std::optional<DefaultsValue> value = PropertyList::read(bytes.str());
    // A missing or non-dictionary fixture records a failure that names the file, but an empty
    // dictionary is still returned so the calling test goes on.
    EXPECT_TRUE(value && value->dictionaryValue()) << name;
    return value && value->dictionaryValue() ? *value->dictionaryValue() : DefaultsValue::Dictionary {};
}

// Both encodings of the index must give identical text in every case, which shows the XML reader
// and the binary reader produce the same dictionary.
TEST(ScreenSaverReportStore, DescribesTheStoreFromXMLAndBinaryLists)
{
    DefaultsValue::Dictionary spaces = readFixture("spaces.xml.plist");
    struct Case {
        const char* name;
        std::vector<std::string> connected;
        std::string expected;
    };
    // The connected list decides the labels. With one display the label is just 'current Space',
    // and with two each display gets 'on display N'. With none, the per-display, current-Space and
    // other-Spaces parts are left out, and only the all-Spaces and system parts remain.
    const Case cases[] = {
        {"one display", {"1"},
            "all Spaces: aerials; system: linked MurelSaver; display 1: macintosh; current Space: unreadable screen saver; "
            "other Spaces: 3 aerials, 1 linked MurelSaver"},
        {"two displays, the second's Space through Main and its default", {"1", "2"},
            "all Spaces: aerials; system: linked MurelSaver; display 1: macintosh; current Space on display 1: unreadable screen saver; "
            "current Space on display 2: sequoia; other Spaces: 3 aerials, 1 linked MurelSaver"},
        {"no displays", {}, "all Spaces: aerials; system: linked MurelSaver"},
    };
    for (const char* file : {"store-index.xml.plist", "store-index.binary.plist"}) {
        DefaultsValue::Dictionary index = readFixture(file);
        for (const Case& testCase : cases)
            EXPECT_EQ(ScreenSaverReport::storeDescription(index, testCase.connected, spaces), testCase.expected) << file << ": " << testCase.name;
    }
    // An empty index reads as the word 'empty' rather than as an empty string.
    EXPECT_EQ(ScreenSaverReport::storeDescription({}, {"1"}, spaces), "empty");
}

TEST(ScreenSaverReportStore, EntriesAndChoices)
{
    using Dictionary = DefaultsValue::Dictionary;
    // Builds the Idle, Content, Choices nesting with one choice whose Provider is the given value;
    // entryDescription reads along this path.
    auto choice = [](DefaultsValue provider) {
        return DefaultsValue(Dictionary {{"Content", Dictionary {{"Choices", DefaultsValue::Array {Dictionary {{"Provider", provider}}}}}}});
    };
    DefaultsValue noProvider(Dictionary {{"Idle", Dictionary {{"Content", Dictionary {{"Choices", DefaultsValue::Array {Dictionary {}}}}}}}});
    // A choice without a Provider still counts as a choice, so the entry is 'unknown' rather than
    // absent.
    EXPECT_EQ(ScreenSaverReport::entryDescription(&noProvider), "unknown");
    DefaultsValue plain(Dictionary {{"Idle", choice("solid")}});
    // A provider with no dot is shown whole; a dotted one keeps only its last part, so 'a.b' gives
    // 'b'.
    EXPECT_EQ(ScreenSaverReport::entryDescription(&plain), "solid");
    // When both Idle and Linked are present, the Idle choice is the one described: 'b', not 'd'.
    DefaultsValue idleFirst(Dictionary {{"Idle", choice("a.b")}, {"Linked", choice("c.d")}});
    EXPECT_EQ(ScreenSaverReport::entryDescription(&idleFirst), "b");
    DefaultsValue emptyChoices(Dictionary {{"Idle", Dictionary {{"Content", Dictionary {{"Choices", DefaultsValue::Array {}}}}}}});
    // No choice at all, or an entry that is not a dictionary, yields nullopt instead of a label.
    EXPECT_EQ(ScreenSaverReport::entryDescription(&emptyChoices), std::nullopt);
    DefaultsValue notDictionary("x");
    EXPECT_EQ(ScreenSaverReport::entryDescription(&notDictionary), std::nullopt);
}

// Wraps one choice dictionary in the Idle nesting, for tests that need keys beside Provider.
DefaultsValue choiceEntry(DefaultsValue::Dictionary choice)
{
    using Dictionary = DefaultsValue::Dictionary;
    return DefaultsValue(Dictionary {{"Idle", Dictionary {{"Content", Dictionary {{"Choices", DefaultsValue::Array {std::move(choice)}}}}}}});
}

TEST(ScreenSaverReportStore, ScreenSaverModuleNamesArePercentDecoded)
{
    // A screen-saver choice carries its module as an XML property list stored in bytes, and the
    // module's relative URL names the .saver bundle.
    auto screenSaver = [](const std::string& relative) {
        std::string configuration = "<plist><dict><key>module</key><dict><key>relative</key><string>" + relative
            + "</string></dict></dict></plist>";
        return choiceEntry({{"Provider", ScreenSaverReport::screenSaverProvider},
            {"Configuration", Bytes(configuration.begin(), configuration.end())}});
    };
    struct Case {
        const char* relative;
        const char* expected;
    };
    // The name is the last path component without its .saver suffix, percent-decoded after
    // splitting, so '%2F' yields a slash inside the name. A trailing slash is ignored. A malformed
    // escape such as '%ZZ' turns the whole entry into 'unreadable screen saver'.
    const Case cases[] = {
        {"file:///home/u/.local/share/savers/My%20Saver.saver", "My Saver"},
        {"file:///home/u/A%2FB.saver", "A/B"},
        {"file:///home/u/Caf%C3%A9.saver/", "Caf\xC3\xA9"},
        {"file:///home/u/Plain.saver", "Plain"},
        {"file:///home/u/Bad%ZZ.saver", "unreadable screen saver"},
    };
    for (const Case& testCase : cases) {
        DefaultsValue entry = screenSaver(testCase.relative);
        EXPECT_EQ(ScreenSaverReport::entryDescription(&entry), testCase.expected) << testCase.relative;
    }
}

TEST(ScreenSaverReportStore, ACurrentSpaceEntryOfAnotherTypeCountsAsMissing)
{
    using Dictionary = DefaultsValue::Dictionary;
    // The Spaces preferences hold one monitor, Main, whose current Space is S, and the single
    // connected display '1' is resolved through it.
    Dictionary monitor {{"Display Identifier", "Main"}, {"Current Space", Dictionary {{"uuid", "S"}}}};
    Dictionary management {{"Monitors", DefaultsValue::Array {monitor}}};
    Dictionary spaces {{"SpacesDisplayConfiguration", Dictionary {{"Management Data", management}}}};
    // Whatever non-dictionary value sits under Displays '1', it is passed over as if missing, and
    // the Space's Default choice 'a.dynamic' is described as 'dynamic'. The index has no
    // all-Spaces or system entries, so that is the whole text.
    for (DefaultsValue other : {DefaultsValue("text"), DefaultsValue(1), DefaultsValue(DefaultsValue::Array {})}) {
        Dictionary index {{"Spaces", Dictionary {{"S", Dictionary {{"Displays", Dictionary {{"1", other}}}, {"Default", choiceEntry({{"Provider", "a.dynamic"}})}}}}}};
        EXPECT_EQ(ScreenSaverReport::storeDescription(index, {"1"}, spaces), "current Space: dynamic");
    }
}

TEST(ScreenSaverReport, PropertyListsThatAreNoneAreRefused)
{
    // Plain text, an empty string, and the binary header followed by two bytes that cannot form a
    // list must all parse to nullopt; the explicit length of 10 keeps all ten bytes.
    EXPECT_EQ(PropertyList::read(std::string_view("this is no property list")), std::nullopt);
    EXPECT_EQ(PropertyList::read(std::string_view("")), std::nullopt);
    EXPECT_EQ(PropertyList::read(std::string_view("bplist00\xFF\xFF", 10)), std::nullopt);
}

TEST(ScreenSaverReport, ExtensionCopies)
{
    // Each line holds name(version), an identifier, a date and the extension path, separated by
    // tabs. The first two lines show that the leading marker column before the name does not
    // matter.
    std::string text = "+  app.murel.Murel.saver(1.4)\tU1\t2026-03-01 08:05:09 +0000\t/home/abc/Applications/Murel.app/Contents/PlugIns/MurelSaver.appex\n"
                       "   app.murel.Murel.saver(1.3)\tU2\t2026-02-01 08:05:09 +0000\t/opt/Murel.app/Contents/PlugIns/MurelSaver.appex\n"
                       "no version\tU3\tdate\t/x\n"
                       "bad)order(\tU4\tdate\t/y\n"
                       "short\tline\n";
    // Only the first two lines count, giving versions '1.4' and '1.3'. Each path is cut back to
    // the .app bundle that holds Contents/PlugIns, with the home prefix shown as '~'. The lines
    // with no version, with ')' before '(', or with only two fields are skipped.
    EXPECT_EQ(ScreenSaverReport::extensionCopies(text, "/home/abc"), "1.4 in ~/Applications/Murel.app; 1.3 in /opt/Murel.app");
    // When no copy is registered the text is 'not registered' rather than empty.
    EXPECT_EQ(ScreenSaverReport::extensionCopies("", "/home/abc"), "not registered");
}

TEST(ScreenSaverReport, AppLocation)
{
    // Each entry maps a mount point to its type, source and mount point. The nullfs entry mounts
    // the downloaded app at a translocation folder.
    testing::FakeMountTable mounts;
    mounts.mounts["/"] = {"ext4", "/dev/sda1", "/"};
    mounts.mounts["/var/folders/T/AppTranslocation/9"] = {"nullfs", "/home/abc/Downloads/Murel.app", "/var/folders/T/AppTranslocation/9"};
    // The home prefix becomes '~' only at a component boundary: '/home/abcd' is not inside
    // '/home/abc' and is left as written.
    EXPECT_EQ(ScreenSaverReport::appLocation("/home/abc/.local/bin/murel", "/home/abc", &mounts), "~/.local/bin/murel");
    EXPECT_EQ(ScreenSaverReport::appLocation("/home/abcd/murel", "/home/abc", &mounts), "/home/abcd/murel");
    // A path below a mount point is reported as that mount's source, shortened with '~' and marked
    // translocated. The part below the mount point, 'd/Murel.app', is not appended.
    EXPECT_EQ(ScreenSaverReport::appLocation("/var/folders/T/AppTranslocation/9/d/Murel.app", "/home/abc", &mounts),
        "~/Downloads/Murel.app (translocated)");
    // Without a mount table no translocation lookup happens, and the path is kept as given.
    EXPECT_EQ(ScreenSaverReport::appLocation("/usr/bin/murel", "/home/abc", nullptr), "/usr/bin/murel");
    // Home with a trailing slash becomes '~/', but home itself without one is left unshortened.
    EXPECT_EQ(ScreenSaverReport::appLocation("/home/abc/", "/home/abc", nullptr), "~/");
    EXPECT_EQ(ScreenSaverReport::appLocation("/home/abc", "/home/abc", nullptr), "/home/abc");
}

TEST(ScreenSaverReport, FactsOnAMachineWithTheStore)
{
    testing::TemporaryFolder home;
    // The binary fixture is copied into a temporary home, and sources.storeIndex points facts() at
    // it.
    fs::path index = home.path() / "Library/Application Support/com.apple.wallpaper/Store/Index.plist";
    fs::create_directories(index.parent_path());
    fs::copy_file(fixture("store-index.binary.plist"), index);
    auto runner = std::make_shared<testing::FakeToolRunner>();
    // The fake tool answers only the exact registry query for the bundle identifier plus '.saver'.
    // Any other arguments give nullopt, so a changed query would drop the extension fact.
    runner->tools["/usr/bin/pluginkit"] = [](const std::vector<std::string>& arguments) -> std::optional<std::string> {
        return arguments == std::vector<std::string> {"-m", "-A", "-v", "-i", "app.test.Murel.saver"}
            ? std::optional<std::string>("x(1.4)\tU\td\t/opt/Murel.app/Contents/PlugIns/S.appex\n")
            : std::nullopt;
    };
    ScreenSaverReport::Sources sources;
    sources.storeIndex = index;
    sources.spaces = readFixture("spaces.xml.plist");
    sources.homeFolder = home.path();
    sources.machine.runner = runner;
    AppBundle bundle {"/opt/Murel.app", std::make_shared<testing::FakeBundleInfo>(JSONValue::Object {{"CFBundleIdentifier", "app.test.Murel"}}), {}};

    std::map<std::string, std::string> facts = ScreenSaverReport::facts({"1"}, bundle, sources);

    // Four facts appear: the store, the app location, the number of Spaces found in the fixture,
    // and the extension copies.
    EXPECT_EQ(facts.size(), 4u);
    EXPECT_TRUE(facts["Screen saver store"].starts_with("all Spaces: aerials;"));
    // The bundle lies outside the home, so its path is shown unshortened.
    EXPECT_EQ(facts["App location"], "/opt/Murel.app");
    EXPECT_EQ(facts["Spaces"], "4");
    EXPECT_EQ(facts["Screen saver extension"], "1.4 in /opt/Murel.app");
}

TEST(ScreenSaverReport, FactsOnLinux)
{
    // No store, no Spaces preferences, no registry tool, no bundle identifier.
    ScreenSaverReport::Sources sources;
    sources.storeIndex = "/nonexistent/Index.plist";
    sources.homeFolder = "/home/abc";
    sources.machine.runner = std::make_shared<testing::FakeToolRunner>();
    AppBundle bundle {"/home/abc/.local/bin/murel", std::make_shared<testing::FakeBundleInfo>(JSONValue::Object {{"CFBundleIdentifier", "a.b"}}), {}};

    std::map<std::string, std::string> facts = ScreenSaverReport::facts({"1"}, bundle, sources);

    // Sources that are missing drop their facts instead of reporting them empty, but a store that
    // cannot be read is still reported, as 'unreadable'.
    std::map<std::string, std::string> expected {{"Screen saver store", "unreadable"}, {"App location", "~/.local/bin/murel"}};
    EXPECT_EQ(facts, expected);
}

TEST(ScreenSaverReport, AHostileStoreIndexReadsAsUnreadable)
{
    // The fixtures are a NUL inside an XML string, a NUL inside a UTF-16 string or key of a binary
    // list, and a small binary list whose shared references would expand to gigabytes. Each must
    // be refused rather than read.
    for (const char* name : {"nul-in-xml-string.plist", "nul-in-binary-utf16-string.bplist", "nul-in-binary-utf16-key.bplist",
             "shared-references-5KB-expands-to-2GB.bplist"}) {
        ScreenSaverReport::Sources sources;
        sources.storeIndex = fixture("property-lists") / name;
        // An empty AppBundle is enough because only the store fact is checked.
        std::map<std::string, std::string> facts = ScreenSaverReport::facts({"1"}, AppBundle {}, sources);
        EXPECT_EQ(facts["Screen saver store"], "unreadable") << name;
    }
}

TEST(ScreenSaverReport, FactsAreValidText)
{
    // A list's strings may hold any byte.
    testing::TemporaryFolder home;
    ScreenSaverReport::Sources sources;
    // The Provider's last part ends in a single byte that is not valid UTF-8.
    sources.storeIndex = home.write("Index.plist",
        "<plist><dict><key>SystemDefault</key><dict><key>Idle</key><dict><key>Content</key><dict><key>Choices</key><array><dict>"
        "<key>Provider</key><string>x.caf\xE9</string></dict></array></dict></dict></dict></dict></plist>");
    std::map<std::string, std::string> facts = ScreenSaverReport::facts({"1"}, AppBundle {}, sources);
    // The invalid byte comes back as one three-byte sequence, so the fact stays valid UTF-8. The
    // SystemDefault entry is labelled 'system', and only the provider's part after the dot is
    // kept.
    EXPECT_EQ(facts["Screen saver store"], "system: caf\xEF\xBF\xBD");
}

TEST(ScreenSaverReport, LongValuesAreCutBelowTheLimit)
{
    testing::TemporaryFolder home;
    struct Case {
        std::string path;
        size_t units;
        bool cut;
    };
    std::string emoji = "\xF0\x9F\x98\x80";
    // Length is counted in units, where the four-byte character counts as two, against a limit of
    // 300. A 300-unit path is kept. A 301-unit path is cut to 299 units plus a three-byte mark.
    // The units field only selects the expected prefix in the check below.
    const Case cases[] = {
        {"/" + std::string(299, 'a'), 300, false},
        {"/" + std::string(300, 'a'), 300, true},
        // 298 units, then a character of two units that would reach 300: it goes whole.
        {"/" + std::string(297, 'a') + emoji + "b", 299, true},
    };
    for (const Case& testCase : cases) {
        ScreenSaverReport::Sources sources;
        sources.storeIndex = "/nonexistent";
        AppBundle bundle {testCase.path, nullptr, {}};
        // No displays and a missing store are passed, so only the app location matters here.
        std::string location = ScreenSaverReport::facts({}, bundle, sources)["App location"];
        if (testCase.cut) {
            EXPECT_TRUE(location.ends_with("\xE2\x80\xA6")) << testCase.path.size();
            // In the third case the kept prefix is 298 bytes: 298 units plus the two-unit
            // character would reach 300, leaving no room for the mark, so the character is dropped
            // whole.
            EXPECT_EQ(location.substr(0, location.size() - 3), testCase.path.substr(0, 299 - (testCase.units == 299 ? 1 : 0)));
        } else {
            EXPECT_EQ(location, testCase.path);
        }
    }
}

TEST(ScreenSaverReport, ACutNeverSplitsACharacter)
{
    // "e" and a combining accent are one character: cutting between them would change it.
    std::string accented = "e\xCC\x81";
    // Two four-byte sequences that together form one character, each counting as two units.
    std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    struct Case {
        std::string path;
        std::string expected;
    };
    // In the accent case, 'e' would still fit as unit 299, but it is joined with the accent, so
    // both go and 298 bytes remain before the mark. In the flag case, the flag's four units cannot
    // be split after 297, so 297 bytes remain.
    const Case cases[] = {
        {"/" + std::string(297, 'a') + accented + "x", "/" + std::string(297, 'a') + "\xE2\x80\xA6"},
        {"/" + std::string(296, 'a') + flag + "x", "/" + std::string(296, 'a') + "\xE2\x80\xA6"},
    };
    for (const Case& testCase : cases) {
        ScreenSaverReport::Sources sources;
        sources.storeIndex = "/nonexistent";
        AppBundle bundle {testCase.path, nullptr, {}};
        EXPECT_EQ(ScreenSaverReport::facts({}, bundle, sources)["App location"], testCase.expected);
    }
}

TEST(ScreenSaverReport, ConnectedDisplaysAreTheirIdsAsText)
{
    // Each DisplayInfo's id is formatted as decimal text in the given order, while its frame and
    // refresh rate are ignored.
    EXPECT_EQ(ScreenSaverReport::connectedDisplays({{7, {}, 60}, {42, {}, 120}}), (std::vector<std::string> {"7", "42"}));
    EXPECT_TRUE(ScreenSaverReport::connectedDisplays({}).empty());
}

}  // namespace
}  // namespace murel
