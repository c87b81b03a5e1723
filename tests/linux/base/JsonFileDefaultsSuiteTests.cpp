/*
 * Checks JsonFileDefaultsSuite, a settings store that keeps each named suite as one JSON file in a
 * folder, each value wrapped in an object that names its kind. Each fixture test works in a fresh
 * temporary folder, opens separate handles onto the same file, and inspects the file on disk and
 * the lines in the shared LogStore. The tests cover round trips of every kind, reads that see
 * other writers, permissions, concurrent processes, names, damaged and foreign files, non-regular
 * files, the change watch and write errors. The rename below replaces the C library's for the
 * whole test binary, so one test can land an edit right after the suite's own rename.
 */
#include "linux/base/JsonFileDefaultsSuite.h"

#include "fakes/FileContents.h"
#include "fakes/ScopedEnvironment.h"
#include "fakes/TemporaryFolder.h"
#include "linux/testing/SessionBusDaemon.h"
#include "murel/BuildConfig.h"
#include "support/JSONValue.h"
#include "support/Logger.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Run once right after the next rename onto renameHookTarget: an edit landing between the
// suite's own write and whatever the suite does next, without a race.
std::filesystem::path renameHookTarget;
// Set by a test together with renameHookTarget. The hook clears it when it runs, so it fires at
// most once.
std::function<void()> afterRenameOntoTarget;

}  // namespace

// Interposes on rename for the whole test binary. The real rename, looked up with
// dlsym(RTLD_NEXT), always runs first. The hook then runs only if that rename succeeded and its
// target equals renameHookTarget as a path.
extern "C" int rename(const char* from, const char* to) noexcept
{
    static const auto next = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    int result = next(from, to);
    if (result == 0 && afterRenameOntoTarget && renameHookTarget == to)
        std::exchange(afterRenameOntoTarget, nullptr)();
    return result;
}

namespace murel::Linux {
namespace {

using testing::readFile;

// Counts the log entries whose message contains part. Tests use it to require that a line was told
// exactly once.
size_t logged(const std::string& part)
{
    auto entries = LogStore::shared().entries();
    return std::count_if(entries.begin(), entries.end(), [&](const LogEntry& entry) { return entry.message.find(part) != std::string::npos; });
}

// Pumps the main context for the given time with no stop condition, giving watch reports and
// queued work time to arrive.
void settle(double seconds) { testing::iterateMainContextUntil([] { return false; }, seconds); }

class JsonFileDefaultsSuiteTest : public ::testing::Test {
protected:
    // Each call returns a new handle onto the same file, so a test can write through one handle
    // and read through another.
    std::shared_ptr<JsonFileDefaultsSuite> open(std::string_view name = "group.test") { return JsonFileDefaultsSuite::open(name, folder.path()); }

    void writeRaw(std::string_view name, std::string_view contents)
    {
        // Writes the file directly, bypassing the suite, as a person or another program would.
        std::ofstream(folder.path() / (std::string(name) + ".json")) << contents;
    }
    std::string readRaw(std::string_view name) const { return readFile(folder.path() / (std::string(name) + ".json")); }
    // As a file saved a while ago, that no one is writing any more.
    void age(std::string_view name) const
    {
        auto file = folder.path() / (std::string(name) + ".json");
        // Moves the modification time back one minute. Tests that expect damage to be told right
        // after open use it first.
        std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::minutes(1));
    }
    // Names in the folder that contain part.
    std::vector<std::string> filesNamed(std::string_view part) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().filename().string().find(part) != std::string::npos)
                names.push_back(entry.path().filename().string());
        // Sorted because directory_iterator gives no particular order.
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::TemporaryFolder folder;
};

TEST_F(JsonFileDefaultsSuiteTest, KeepsEveryKindOfValueApart)
{
    // Includes a quote and a newline, bytes that must survive any escaping in the file.
    const Bytes binary = {0, 1, 254, 255, '"', '\n'};
    struct Case {
        const char* name;
        DefaultsValue value;
    };
    // Several cases look alike in JSON: the integer 60, the double 60.0, the string "60", true and
    // 1. The kind check below requires each to come back as its own kind.
    const Case cases[] = {
        {"true", DefaultsValue(true)},
        {"false", DefaultsValue(false)},
        {"integer", DefaultsValue(std::int64_t(60))},
        {"largest integer", DefaultsValue(std::numeric_limits<std::int64_t>::max())},
        {"smallest integer", DefaultsValue(std::numeric_limits<std::int64_t>::min())},
        {"whole double", DefaultsValue(60.0)},
        {"double", DefaultsValue(0.1)},
        {"infinity", DefaultsValue(-std::numeric_limits<double>::infinity())},
        {"string", DefaultsValue("Zürich ✓")},
        {"string that looks like a number", DefaultsValue("60")},
        {"empty data", DefaultsValue(Bytes {})},
        {"data", DefaultsValue(binary)},
        {"array", DefaultsValue(DefaultsValue::Array {1, 1.0, "1", true, Bytes {'1'}})},
        {"dictionary", DefaultsValue(DefaultsValue::Dictionary {{"a", DefaultsValue::Array {}}, {"b", DefaultsValue::Dictionary {{"c", 2.5}}}})},
    };
    auto writer = open();
    for (const Case& test : cases)
        writer->set(test.name, test.value);
    // A second handle reads, so every value must come from the file and not from the writer's
    // memory.
    auto reader = open();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto read = reader->object(test.name);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->kind(), test.value.kind());
        EXPECT_EQ(*read, test.value);
    }
    // NaN is checked apart from the table: it never equals itself, so the EXPECT_EQ there could
    // never pass.
    auto notANumber = DefaultsValue(std::numeric_limits<double>::quiet_NaN());
    writer->set("nan", notANumber);
    ASSERT_TRUE(reader->object("nan") && reader->object("nan")->doubleValue());
    EXPECT_TRUE(std::isnan(*reader->object("nan")->doubleValue()));

    EXPECT_EQ(reader->data("data"), binary);
    // A typed accessor gives nullopt for a value of another kind rather than converting it. The
    // string key has no data, and the integer key is no boolean.
    EXPECT_EQ(reader->data("string"), std::nullopt);
    EXPECT_EQ(reader->string("string"), "Zürich ✓");
    EXPECT_EQ(reader->boolean("integer"), std::nullopt);
    EXPECT_EQ(reader->object("missing"), std::nullopt);
}

TEST_F(JsonFileDefaultsSuiteTest, ReadsTheFileAfreshAndWritesItPrivately)
{
    auto first = open();
    auto second = open();
    // Each handle sees the other's latest write, set or remove, right away, so no handle answers
    // from a stale copy.
    EXPECT_EQ(second->object("key"), std::nullopt);
    first->set("key", "one");
    EXPECT_EQ(second->string("key"), "one");
    second->set("key", "two");
    EXPECT_EQ(first->string("key"), "two");
    first->remove("key");
    EXPECT_EQ(second->object("key"), std::nullopt);

    struct stat status {};
    ASSERT_EQ(stat(first->file().c_str(), &status), 0);
    // A file the suite creates is readable and writable by its owner only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(first->file(), folder.path() / "group.test.json");
}

TEST_F(JsonFileDefaultsSuiteTest, ARewriteKeepsThePermissionsThePersonGaveTheFile)
{
    // Each round writes the file directly, gives it the permissions, then rewrites it through the
    // suite. Afterward the mode must be the one given, not the 0600 of a new file.
    for (std::filesystem::perms given : {std::filesystem::perms(0640), std::filesystem::perms(0644), std::filesystem::perms(0600)}) {
        SCOPED_TRACE(static_cast<unsigned>(given));
        writeRaw("group.test", R"({"key": {"integer": 1}})");
        std::filesystem::permissions(folder.path() / "group.test.json", given);
        open()->set("key", 2);
        EXPECT_EQ(open()->object("key"), DefaultsValue(2));
        EXPECT_EQ(std::filesystem::status(folder.path() / "group.test.json").permissions() & std::filesystem::perms::all, given);
    }
}

// Four forked children each write 40 keys of their own at the same time. All 160 must be in the
// file afterward, so no child's write may drop another's keys.
TEST_F(JsonFileDefaultsSuiteTest, ProcessesWritingAtOnceKeepEachOthersKeys)
{
    constexpr int processes = 4;
    constexpr int keysEach = 40;
    std::vector<pid_t> children;
    for (int process = 0; process < processes; ++process) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto suite = open();
            for (int key = 0; key < keysEach; ++key)
                suite->set("p" + std::to_string(process) + "k" + std::to_string(key), key);
            // _exit ends the child without running the parent's atexit handlers or gtest teardown
            // a second time.
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto suite = open();
    for (int process = 0; process < processes; ++process)
        for (int key = 0; key < keysEach; ++key)
            EXPECT_EQ(suite->object("p" + std::to_string(process) + "k" + std::to_string(key)), DefaultsValue(key));
}

TEST_F(JsonFileDefaultsSuiteTest, RefusesNamesThatAreNotOneFileName)
{
    using namespace std::string_view_literals;
    // Refused: an empty name, any slash, any "..", even inside a name such as a..b, and a NUL
    // byte. The sv literals keep the NUL and what follows it, which a plain char pointer would cut
    // off.
    for (std::string_view name : {""sv, "a/b"sv, "/etc/passwd"sv, ".."sv, "../outside"sv, "a..b"sv, "a\0b"sv}) {
        SCOPED_TRACE(std::string(name));
        EXPECT_EQ(open(name), nullptr);
        // The user-defaults front end must refuse the same names.
        EXPECT_EQ(JsonFileUserDefaults(folder.path()).suite(name), nullptr);
    }
    // Dots alone are accepted, including a leading one.
    for (std::string_view name : {"group.app.murel.Murel", ".hidden", "a.b"}) {
        SCOPED_TRACE(std::string(name));
        EXPECT_NE(open(name), nullptr);
    }
}

TEST_F(JsonFileDefaultsSuiteTest, RemovesAPersistentDomainByName)
{
    auto group = open("group");
    auto other = open("other");
    group->set("key", 1);
    other->set("key", 2);
    std::filesystem::create_directory(folder.path() / "sub");
    // A file in a subfolder, which a domain name containing a slash must not reach.
    std::ofstream(folder.path() / "sub" / "x.json") << "{}";

    group->removePersistentDomain("other");
    EXPECT_EQ(other->object("key"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "other.json"));
    EXPECT_EQ(group->object("key"), DefaultsValue(1));

    // Neither a name with a slash nor one never written removes anything.
    group->removePersistentDomain("sub/x");
    group->removePersistentDomain("never-written");
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "sub" / "x.json"));

    // Removing the handle's own domain empties it, and the same handle can write again afterward.
    group->removePersistentDomain("group");
    EXPECT_EQ(group->object("key"), std::nullopt);
    group->set("again", true);
    EXPECT_EQ(group->boolean("again"), true);
}

TEST_F(JsonFileDefaultsSuiteTest, DamagedFileReadsAsEmptyAndKeepsEntriesItCannotRead)
{
    writeRaw("list", "[1, 2]");
    // A valid JSON array is no object, so the file reads as having no keys.
    EXPECT_EQ(open("list")->object("0"), std::nullopt);

    // An entry of an unknown form is not ours to drop.
    writeRaw("foreign", R"({"plain": 5, "typed": {"integer": 7}, "wrong": {"integer": "7"}})");
    auto foreign = open("foreign");
    // The untyped entry and the wrongly typed one both read as absent. The write below must still
    // leave "plain" in the file.
    EXPECT_EQ(foreign->object("plain"), std::nullopt);
    EXPECT_EQ(foreign->object("wrong"), std::nullopt);
    EXPECT_EQ(foreign->object("typed"), DefaultsValue(7));
    foreign->set("added", 1);
    EXPECT_EQ(nlohmann::json::parse(readRaw("foreign")).value("plain", 0), 5);

    // The JSON library would stop at the NUL byte and take the rest for the end of the text.
    writeRaw("nul", std::string("{\"key\": {\"integer\": 7}}\0junk", 28));
    // The length 28 keeps the NUL and the four bytes after it. The text before the NUL is 23
    // characters long.
    EXPECT_EQ(open("nul")->object("key"), std::nullopt);

    // 600 nested arrays must leave the key absent rather than be read as a value.
    std::string deep = std::string(600, '[') + std::string(600, ']');
    writeRaw("deep", "{\"key\": " + deep + "}");
    EXPECT_EQ(open("deep")->object("key"), std::nullopt);
}

// Whether a file that is there reads at all, for a caller that must not take the defaults it
// falls back on for the person's own choice.
TEST_F(JsonFileDefaultsSuiteTest, TellsWhyAFileThatIsThereCannotBeRead)
{
    EXPECT_EQ(open("missing")->whyUnreadable(), std::nullopt);
    writeRaw("good", R"({"key": {"integer": 7}})");
    EXPECT_EQ(open("good")->whyUnreadable(), std::nullopt);
    writeRaw("stray", R"({"key": {"integer": 7}}!)");
    // Column 24 is the stray '!': the valid object before it is 23 characters long.
    EXPECT_EQ(open("stray")->whyUnreadable(), "is not valid JSON (line 1, column 24)");
    ASSERT_EQ(mkfifo((folder.path() / "pipe.json").c_str(), 0600), 0);
    // A named pipe is no regular file, and the reason names what it is instead.
    EXPECT_EQ(open("pipe")->whyUnreadable(), "is a named pipe, not a regular file");
}

TEST_F(JsonFileDefaultsSuiteTest, AnEntryItCannotReadSaysWhyForThePersonWhoWroteIt)
{
    // The reason given to every entry that is not an object with exactly one member naming a known
    // kind.
    const std::string unwrapped = "expected {\"json\": {...}}, an object of one member that names the kind of the value";
    struct Case {
        const char* name;
        std::string entry;
        std::optional<std::string> why;
    };
    const Case cases[] = {
        {"settings without their wrapper", R"({"isEnabled": true, "shaderID": "aurora-veil"})", unwrapped},
        {"a bare number", "5", unwrapped},
        {"a wrapper of a kind it does not know", R"({"settings": {}})", unwrapped},
        {"a kind holding the wrong thing", R"({"integer": "7"})", "\"integer\" does not hold a whole number"},
        {"data that is not base64", R"({"data": "!!"})", "\"data\" does not hold base64 text"},
        {"a readable entry", R"({"json": {"isEnabled": true}})", std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        writeRaw("group.test", "{\"key\": " + test.entry + "}");
        // unreadable gives a reason only for a key that is present and cannot be read. A missing
        // key has none.
        EXPECT_EQ(open()->unreadable("key"), test.why);
        EXPECT_EQ(open()->unreadable("missing"), std::nullopt);
    }
}

TEST_F(JsonFileDefaultsSuiteTest, ADamagedFileIsToldOnceWithWhereReadingStopped)
{
    struct Case {
        const char* name;
        std::string contents;
        std::string why;
    };
    const Case cases[] = {
        {"truncated", R"({"wallpaper.v1": {"json": {"isEnabled": true, "shaderID": "aurora)", "is not valid JSON (line 1, column 66)"},
        {"an error on a later line", "{\n  \"key\": tru\n}", "is not valid JSON (line 2, column 13)"},
        {"a NUL byte", std::string("{\"key\": {\"integer\": 7}}\0junk", 28), "is not valid JSON (a NUL byte at line 1, column 24)"},
        {"an array", "[1, 2]", "is not a JSON object"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        writeRaw("group.test", test.contents);
        // Backdated so the file counts as settled and its damage is told right after open.
        age("group.test");
        // The exact line expected: the path, the reason, and what is used in place of the file.
        const std::string told = "settings file " + (folder.path() / "group.test.json").string() + " " + test.why
            + "; using the last good settings or the defaults until it is fixed";
        auto count = [&] {
            auto entries = LogStore::shared().entries();
            return std::count_if(entries.begin(), entries.end(), [&](const LogEntry& entry) { return entry.message == told; });
        };
        LogStore::shared().clear();
        auto suite = open();
        EXPECT_EQ(suite->object("key"), std::nullopt);
        // A second read of the same damaged file must not add a second line.
        EXPECT_EQ(suite->object("key"), std::nullopt);
        // On failure, the last logged message is printed to help diagnosis.
        EXPECT_EQ(count(), 1) << (LogStore::shared().entries().empty() ? "" : LogStore::shared().entries().back().message);
    }
}

TEST_F(JsonFileDefaultsSuiteTest, DamagedFileIsMovedAsideBeforeTheFirstWriteOverIt)
{
    struct Case {
        const char* name;
        std::string contents;
    };
    const Case cases[] = {
        {"truncated", "{\"wallpaper.v1\": {\"json\": {\"isEnabled\": true, \"shaderID\": \"aurora"},
        {"array", "[1, 2]"},
        {"text after a NUL", std::string("{\"key\": {\"integer\": 7}}\0junk", 28)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case uses a suite named after the case, so the cases' files never meet.
        writeRaw(test.name, test.contents);
        auto suite = open(test.name);
        EXPECT_EQ(suite->object("key"), std::nullopt);
        EXPECT_TRUE(filesNamed(".unreadable").empty()) << "reading moves nothing";

        LogStore::shared().clear();
        // The first write moves the damaged file aside. The second finds a good file and moves
        // nothing, so exactly one .unreadable file remains.
        suite->set("key", "fresh");
        suite->set("other", "fresh too");
        EXPECT_EQ(suite->string("key"), "fresh");
        EXPECT_EQ(suite->string("other"), "fresh too");

        std::vector<std::string> aside = filesNamed(".unreadable");
        ASSERT_EQ(aside.size(), 1u);
        // rfind at position 0 tests whether the name starts with the suite's file name followed by
        // ".json.unreadable-".
        EXPECT_EQ(aside[0].rfind(std::string(test.name) + ".json.unreadable-", 0), 0u) << aside[0];
        // The moved file keeps the damaged bytes unchanged, the NUL and its tail included.
        EXPECT_EQ(readFile(folder.path() / aside[0]), test.contents);
        size_t notices = 0;
        for (const LogEntry& entry : LogStore::shared().entries())
            if (entry.level == LogLevel::notice && entry.message.find(aside[0]) != std::string::npos)
                ++notices;
        // Exactly one notice-level line names the moved file.
        EXPECT_EQ(notices, 1u);
        // Removed so the next case again expects exactly one such file.
        std::filesystem::remove(folder.path() / aside[0]);
    }
}

TEST_F(JsonFileDefaultsSuiteTest, DataHoldingJsonTextIsStoredAsThatJson)
{
    const std::string settings = R"({"isEnabled":false,"shaderID":"aurora-veil","speed":1.5})";
    struct Case {
        const char* name;
        std::string bytes;
        bool storedAsJson;
    };
    // storedAsJson marks bytes that are already compact JSON text. Such bytes are kept under
    // "json"; all others stay Base64 under "data". In either form, the reader must give back
    // identical bytes.
    const Case cases[] = {
        {"settings", settings, true},
        {"array", R"([1,"a",{"b":null}])", true},
        {"empty object", "{}", true},
        // Bytes the JSON form would not give back as they were stay Base64.
        {"spaced JSON text", R"({"b": 1, "a": 2})", false},
        {"a number", "5", false},
        {"not JSON", "{isEnabled}", false},
        {"invalid UTF-8", "[\"\xff\"]", false},
    };
    auto writer = open();
    for (const Case& test : cases)
        writer->set(test.name, DefaultsValue(bytesOf(test.bytes)));
    auto stored = nlohmann::json::parse(readRaw("group.test"));
    auto reader = open();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(stored[test.name].contains("json"), test.storedAsJson) << stored[test.name].dump();
        EXPECT_EQ(reader->data(test.name), bytesOf(test.bytes));
    }
    // Stored as JSON, the flag is a real boolean in the file rather than Base64 text.
    EXPECT_EQ(stored["settings"]["json"]["isEnabled"], false);

    // A file written before keeps its Base64 form readable, and both forms read back equal.
    writeRaw("earlier", nlohmann::json {{"key", {{"data", "eyJpc0VuYWJsZWQiOmZhbHNlLCJzaGFkZXJJRCI6ImF1cm9yYS12ZWlsIiwic3BlZWQiOjEuNX0="}}}}.dump());
    // The Base64 under "data" decodes to the same settings bytes that the JSON form gives.
    EXPECT_EQ(open("earlier")->data("key"), bytesOf(settings));

    // A person turns the wallpaper on in a text editor.
    std::string text = readRaw("group.test");
    auto isEnabled = text.find("\"isEnabled\": false");
    ASSERT_NE(isEnabled, std::string::npos) << text;
    // 18 is the length of the "isEnabled": false found in the file. The replacement adds spaces,
    // yet the read below gives back compact text with true. The data comes from the JSON in the
    // file, not from the bytes once written.
    text.replace(isEnabled, 18, "\"isEnabled\":    true");
    writeRaw("group.test", text);
    EXPECT_EQ(reader->data("settings"), bytesOf(R"({"isEnabled":true,"shaderID":"aurora-veil","speed":1.5})"));
}

// However deep a value nests, the file written reads back: data too deep to be kept as its JSON
// is kept as Base64, and a value too deep to be kept at all is refused with the file untouched.
TEST_F(JsonFileDefaultsSuiteTest, WhatIsWrittenReadsBackHoweverDeepItNests)
{
    // The deepest bracket nesting that JSON text stored as data may have.
    const std::string deepest = std::string(JSONValue::maximumDepth, '[') + std::string(JSONValue::maximumDepth, ']');
    // nestedArrays(d) nests d arrays, the innermost empty. nestedArrays(3) is [[[]]]: an empty
    // array wrapped twice.
    auto nestedArrays = [](int depth) {
        DefaultsValue value = DefaultsValue::Array {};
        for (int level = 1; level < depth; ++level)
            value = DefaultsValue(DefaultsValue::Array {std::move(value)});
        return value;
    };
    struct Case {
        const char* name;
        DefaultsValue value;
        bool kept;
    };
    // The two array cases sit on either side of the limit: one level more than the kept case is
    // refused.
    const Case cases[] = {
        {"data holding JSON as deep as stored JSON may be", DefaultsValue(bytesOf(deepest)), true},
        {"that data inside an array", DefaultsValue(DefaultsValue::Array {DefaultsValue(bytesOf(deepest))}), true},
        {"arrays as deep as the file holds", nestedArrays((JSONValue::maximumDepth + 2) / 2 - 1), true},
        {"arrays deeper than the file holds", nestedArrays((JSONValue::maximumDepth + 2) / 2), false},
    };
    auto suite = open();
    suite->set("before", 1);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // trySet reports whether the value was written. set gives no result.
        EXPECT_EQ(suite->trySet("key", test.value), test.kept);
        // A refused value leaves the file as it was, so the key written before still reads back
        // from a new handle.
        EXPECT_EQ(open()->object("before"), DefaultsValue(1));
        if (test.kept) {
            EXPECT_EQ(open()->object("key"), test.value);
        }
    }
    // A refused write left nothing moved aside.
    EXPECT_TRUE(filesNamed(".unreadable").empty());
}

TEST_F(JsonFileDefaultsSuiteTest, RemovingEverySuiteLeavesTheFolderEmpty)
{
    open("group")->set("key", 1);
    open("standard")->set("key", 2);
    auto remover = open("other");
    remover->removePersistentDomain("group");
    remover->removePersistentDomain("standard");
    remover->removePersistentDomain("never-written");
    // rmdir succeeds only on an empty folder, so any file the suites left behind fails the test.
    // filesNamed("") lists every name, since the empty string is found in each.
    EXPECT_EQ(::rmdir(folder.path().c_str()), 0) << "left: " << ::testing::PrintToString(filesNamed(""));

    // A suite written again after its removal works as before.
    auto group = open("group");
    group->set("again", true);
    EXPECT_EQ(group->boolean("again"), true);
}

// The watch reports what this handle's reader has not seen: edits by others, also when this
// handle wrote right after them and so carried them into its own write.
TEST_F(JsonFileDefaultsSuiteTest, WatchReportsChangesThisHandleDidNotMake)
{
    auto suite = open();
    auto other = open();
    int reports = 0;
    Subscription watch = suite->watchChanges([&] { ++reports; });
    // 0.6 s of pumping gives the watch time to report each step before its count is checked.
    auto settle = [] { testing::iterateMainContextUntil([] { return false; }, 0.6); };
    // Writes a file beside the suite's and renames it over the suite file, the way an editor
    // saves.
    auto replaceByRename = [&](const std::string& text) {
        std::ofstream(folder.path() / "edit.tmp") << text;
        std::filesystem::rename(folder.path() / "edit.tmp", suite->file());
    };

    struct Step {
        const char* name;
        std::function<void()> change;
        int reports;  // so far
    };
    // reports is the running total. Own writes and removals add nothing. Each outside change adds
    // one, even when an own write right after it carried it into the suite's write. Removing the
    // suite counts as a change.
    const Step steps[] = {
        {"own writes", [&] { suite->set("a", 1); suite->set("a", 2); }, 0},
        {"another handle's write", [&] { other->set("b", 1); }, 1},
        {"own write after the other's", [&] { suite->set("a", 3); }, 1},
        {"edit replaced by rename", [&] { replaceByRename(R"({"c": {"integer": 1}})"); }, 2},
        {"edit carried by an own write", [&] { replaceByRename(R"({"d": {"integer": 1}})"); suite->set("a", 4); }, 3},
        {"own removal", [&] { suite->remove("a"); }, 3},
        {"suite removed", [&] { other->removePersistentDomain("group.test"); }, 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        settle();
        EXPECT_EQ(reports, step.reports);
    }
    // Once the watch's subscription is reset, later outside writes are no longer reported, so the
    // count stays at 4.
    watch.reset();
    other->set("e", 1);
    settle();
    EXPECT_EQ(reports, 4);
}

TEST_F(JsonFileDefaultsSuiteTest, ASuiteFileThatCannotBeReadIsNotReplaced)
{
    // The suite file is there but is no regular file: a write would replace keys it never saw.
    std::filesystem::create_directory(folder.path() / "elsewhere");
    // The suite path is a symlink to a folder. set must log rather than throw, and the link must
    // still be there afterward.
    std::filesystem::create_directory_symlink(folder.path() / "elsewhere", folder.path() / "linked.json");
    auto suite = open("linked");
    LogStore::shared().clear();
    EXPECT_NO_THROW(suite->set("key", 1));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path() / "linked.json"));
    EXPECT_FALSE(LogStore::shared().entries().empty());
}

TEST_F(JsonFileDefaultsSuiteTest, UnwritableFolderIsLoggedNotThrown)
{
    std::filesystem::path file = folder.path() / "file";
    std::ofstream(file) << "x";
    // A folder below a regular file can never be created.
    auto suite = JsonFileDefaultsSuite::open("group", file / "below-a-file");
    LogStore::shared().clear();
    EXPECT_NO_THROW(suite->set("key", 1));
    EXPECT_FALSE(suite->trySet("key", 1));
    // A handle in the fixture's folder still writes, so the failure is due to the unusable folder
    // alone.
    EXPECT_TRUE(open()->trySet("key", 1));
    EXPECT_EQ(suite->object("key"), std::nullopt);
    auto entries = LogStore::shared().entries();
    ASSERT_FALSE(entries.empty());
    // The failed write ends with an error-level line in the Defaults category.
    EXPECT_EQ(entries.back().category, "Defaults");
    EXPECT_EQ(entries.back().level, LogLevel::error);

    // A folder that cannot even be looked at is no proof that there is nothing to remove.
    for (const std::filesystem::path& unusable : {file / "below-a-file", folder.path() / std::string(300, 'x')}) {
        SCOPED_TRACE(unusable.string());
        LogStore::shared().clear();
        EXPECT_NO_THROW(JsonFileDefaultsSuite::open("group", unusable)->removePersistentDomain("group"));
        size_t logged = LogStore::shared().entries().size();
        // Below a regular file, removal logs nothing. A 300-character name, longer than one name
        // on common Linux file systems may be, cannot be looked up and is logged once.
        EXPECT_EQ(logged, unusable.filename() == "below-a-file" ? 0u : 1u);
    }
}

// What is at the path is no file to read: it is told, never waited on, and never written over.
TEST_F(JsonFileDefaultsSuiteTest, WhatIsNoRegularFileIsToldAndLeftAlone)
{
    const auto path = folder.path() / "group.test.json";
    // Runs work, which must not wait on the pipe; one that does fails and is let go.
    auto withoutWaiting = [&](auto work) {
        // std::async runs the work on a thread of its own, so a blocked open cannot hang the test.
        auto done = std::async(std::launch::async, work);
        if (done.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
            ADD_FAILURE() << "it waits on what is at the path";
            // A writer that comes and goes lets a waiting reader see the end of the pipe.
            while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
                ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
        }
        return done.get();
    };
    struct Case {
        const char* name;
        std::function<void()> make;
        std::filesystem::file_type type;
        std::string what;
    };
    // type is what must still be at the path afterward. symlink_status reports a link as a link,
    // not as its target.
    const Case cases[] = {
        {"a named pipe", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, std::filesystem::file_type::fifo, "is a named pipe, not a regular file"},
        {"a folder", [&] { std::filesystem::create_directory(path); }, std::filesystem::file_type::directory, "is a folder, not a regular file"},
        {"a device", [&] { ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); }, std::filesystem::file_type::character, "is a device, not a regular file"},
        {"a link to a named pipe", [&] {
             ASSERT_EQ(mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
             std::filesystem::create_symlink(folder.path() / "pipe", path);
         }, std::filesystem::file_type::symlink, "is a named pipe, not a regular file"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Clears what the previous case made. Removing a path that is not there just returns
        // false.
        std::filesystem::remove(path);
        std::filesystem::remove(folder.path() / "pipe");
        test.make();
        LogStore::shared().clear();
        auto suite = open();
        // Two reads both find nothing, and the check below requires a single log line for the
        // pair.
        EXPECT_EQ(withoutWaiting([&] { return std::pair(suite->object("key"), suite->object("key")); }),
            std::pair(std::optional<DefaultsValue>(), std::optional<DefaultsValue>()));
        EXPECT_EQ(logged("settings file " + path.string() + " " + test.what + "; using the last good settings or the defaults until it is fixed"), 1u);

        // The write is refused, logged once with the same reason, and leaves the path of the same
        // kind.
        EXPECT_FALSE(withoutWaiting([&] { return suite->trySet("key", 1); }));
        EXPECT_EQ(logged("cannot save the settings file " + path.string() + ": it " + test.what), 1u);
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), test.type);
    }
}

// A save by `printf ... > file` truncates the file first and writes it after: a read between
// the two finds nothing to read.
TEST_F(JsonFileDefaultsSuiteTest, ASaveCaughtHalfDoneIsNeverToldAsDamaged)
{
    auto suite = open();
    suite->set("key", 1);
    std::vector<std::optional<DefaultsValue>> seen;
    // Records the key as read at each report, so the test sees what the watch saw each time.
    Subscription watch = suite->watchChanges([&] { seen.push_back(suite->object("key")); });
    const std::string damaged = "is not valid JSON";
    LogStore::shared().clear();

    // The writer is slower than the quiet time the watch waits for.
    std::ofstream(suite->file(), std::ios::trunc).close();
    EXPECT_EQ(suite->object("key"), std::nullopt) << "a reader at that moment finds nothing";
    // 0.3 s pass with the file empty, as with a slow writer.
    settle(0.3);
    writeRaw("group.test", R"({"key": {"integer": 2}})");
    // When the full text lands, the watch must report, and the key must read as the new value.
    EXPECT_TRUE(testing::iterateMainContextUntil([&] { return !seen.empty() && seen.back() == DefaultsValue(2); }, 3));
    settle(0.5);
    // The empty moment must not have been told as damage.
    EXPECT_EQ(logged(damaged), 0u) << LogStore::shared().entries().back().message;

    // A file that stays damaged is told once it has been quiet, and once only.
    seen.clear();
    // Cut off inside the object, so this file stays damaged.
    writeRaw("group.test", R"({"key": {"integer": 3)");
    EXPECT_TRUE(testing::iterateMainContextUntil([&] { return logged(damaged) > 0; }, 3));
    settle(0.6);
    EXPECT_EQ(logged(damaged), 1u);
    // The damaged file was reported once, and the key read as absent then.
    EXPECT_EQ(seen, std::vector<std::optional<DefaultsValue>> {std::nullopt});
}

// The suite tells its own writes apart from others' by the identity of the file it wrote: a
// person's save that lands right after is news, however soon it comes.
TEST_F(JsonFileDefaultsSuiteTest, AnEditRightAfterItsOwnWriteIsReported)
{
    auto suite = open();
    int reports = 0;
    Subscription watch = suite->watchChanges([&] { ++reports; });
    const auto edited = folder.path() / "edited.json";
    std::ofstream(edited) << R"({"edited": {"integer": 1}})";
    renameHookTarget = suite->file();
    // When the suite renames its written file onto its path, the hook at once renames the prepared
    // edit over it.
    afterRenameOntoTarget = [&] { std::filesystem::rename(edited, suite->file()); };
    suite->set("own", 1);
    // The hook cleared itself, which shows that the suite saves by renaming onto its file.
    ASSERT_FALSE(afterRenameOntoTarget) << "the suite renamed nothing onto its file";
    EXPECT_TRUE(testing::iterateMainContextUntil([&] { return reports > 0; }, 2));
    // The edit replaced the suite's write: its key is there, the suite's own key is gone, and the
    // watch reported the change.
    EXPECT_EQ(suite->object("edited"), DefaultsValue(1));
    EXPECT_EQ(suite->object("own"), std::nullopt);
}

// A folder it cannot write in: the line says what failed and why in the user's words. Each case
// runs in a child with a mount namespace of its own, where a small file system stands in.
TEST_F(JsonFileDefaultsSuiteTest, AWriteThatFailsSaysWhyInTheUsersWords)
{
    const auto mounted = folder.path() / "mounted";
    const auto file = mounted / "group.test.json";
    struct Case {
        const char* name;
        unsigned long flags;
        std::string why;
    };
    const Case cases[] = {
        {"a read-only folder", MS_RDONLY, mounted.string() + " is read-only"},
        {"a full disk", 0, "no space left on the device"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::create_directories(mounted);
        int pipeEnds[2];
        // The child sends its last log line back through the pipe, since after fork its LogStore
        // is separate from the parent's.
        ASSERT_EQ(pipe(pipeEnds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string line = "skip: no mount namespace here";
            // unshare gives the child its own mount namespace. Making / private keeps the tmpfs
            // mount from reaching the parent. If any step fails, as without the needed privilege,
            // the child sends the skip line.
            if (unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                && mount("tmpfs", mounted.c_str(), "tmpfs", test.flags, "size=4k") == 0) {
                // Fills the one page the file system has.
                if (!(test.flags & MS_RDONLY))
                    std::ofstream(mounted / "filler") << std::string(4096, 'x');
                LogStore::shared().clear();
                // A 64-character value makes the file larger than the space left.
                JsonFileDefaultsSuite::open("group.test", mounted)->set("key", std::string(64, 'v'));
                auto entries = LogStore::shared().entries();
                line = entries.empty() ? "nothing logged" : entries.back().message;
            }
            (void)!write(pipeEnds[1], line.data(), line.size());
            _exit(0);
        }
        // The parent closes its write end, so read returns end of file once the child has exited.
        close(pipeEnds[1]);
        std::string line;
        char buffer[512];
        for (ssize_t count; (count = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            line.append(buffer, static_cast<size_t>(count));
        close(pipeEnds[0]);
        waitpid(child, nullptr, 0);
        if (line.starts_with("skip: "))
            GTEST_SKIP() << line;
        // The line names the file and the reason in plain words: for a read-only mount, the
        // mounted folder itself.
        EXPECT_EQ(line, "cannot save the settings file " + file.string() + ": " + test.why);
    }
}

TEST(JsonFileUserDefaults, FolderFollowsTheConfigurationHome)
{
    const char* home = std::getenv("HOME");
    {
        testing::ScopedEnvironment config("XDG_CONFIG_HOME", "/somewhere/config");
        // An absolute XDG_CONFIG_HOME gives the folder murel below it.
        EXPECT_EQ(JsonFileDefaultsSuite::defaultFolder(), "/somewhere/config/murel");
        // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require, and
        // HOME/.config is used instead.
        setenv("XDG_CONFIG_HOME", "relative/config", 1);
        if (home && *home) {
            EXPECT_EQ(JsonFileDefaultsSuite::defaultFolder(), std::filesystem::path(home) / ".config" / "murel");
        }
    }

    testing::TemporaryFolder folder;
    // The standard suite is named after the app's bundle identifier.
    auto standard = std::dynamic_pointer_cast<JsonFileDefaultsSuite>(JsonFileUserDefaults(folder.path()).standard());
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->name(), build::appBundleIdentifier);
}

}  // namespace
}  // namespace murel::Linux
