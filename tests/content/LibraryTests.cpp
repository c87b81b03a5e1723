/*
 * Checks Library, which keeps each item as one compact JSON file in a folder, loads the folder
 * when it is constructed, lists items newest first and writes through add, setThumbnail and remove
 * while telling observers. The fixture clears the shared log before each test and gives every test
 * a fresh temporary folder. Its store helper writes an item file with a chosen modification time,
 * so tests can set the order that loading produces. Most tests then build a second Library on the
 * same folder to prove that what reached the disk matches what the first one holds in memory.
 */
#include "content/Library.h"

#include "fakes/FileContents.h"
#include "fakes/TemporaryFolder.h"
#include "content/MurelItemCodec.h"
#include "fakes/ManualScheduler.h"
#include "fakes/ReorderedLibraryFolder.h"
#include "support/Base64.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

namespace murel {
namespace {

using testing::readFile;

namespace fs = std::filesystem;

// Every call with the same arguments builds an equal item, because shader and settings are fixed;
// the add tests rely on this to tell equal content from other content under one id.
MurelItem makeItem(std::string id, std::string name = "Glow")
{
    MurelItem item;
    item.id = std::move(id);
    item.name = std::move(name);
    item.shader = {std::string("sculpt-forms"), "Glow", "void main() {}\n"};
    item.settings = JSONValue::Object {{"speed", 2.0}};
    return item;
}

// Dereferences the optional that serialized() returns, so it assumes these simple items always
// serialize.
std::string itemJSON(const MurelItem& item) { return *item.toJSON().serialized(); }

// A thumbnail that setThumbnail accepts as a PNG; the refusal tests use pictures that differ from
// it in format or size.
const std::string pngPicture = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAE=";

// Binary mode with truncation writes the bytes exactly and replaces any earlier contents; a failed
// write ends the calling test's helper through ASSERT_TRUE.
void writeFile(const fs::path& path, std::string_view contents)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    ASSERT_TRUE(file.good()) << path;
}

// Modification times in whole seconds since 1970.
void setModified(const fs::path& path, time_t seconds)
{
    // Access and modification times both get the whole second with zero nanoseconds, so a later
    // check of tv_nsec is exact; AT_SYMLINK_NOFOLLOW would set the time of a link itself, not of
    // its target.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Returns the whole timespec so tests can check that both seconds and nanoseconds stay unchanged
// after a rewrite.
timespec modified(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mtim;
}

// Keeps the order of library.items(), which the ordering tests compare directly.
std::vector<std::string> idsOf(const Library& library)
{
    std::vector<std::string> ids;
    for (const MurelItem& item : library.items())
        ids.push_back(item.id);
    return ids;
}

// Only entries of the "Library" category count, and each must be an error; sorting removes any
// dependence on the order in which the folder lists its files.
std::vector<std::string> libraryLogLines()
{
    std::vector<std::string> lines;
    for (const LogEntry& entry : LogStore::shared().entries()) {
        if (entry.category != "Library")
            continue;
        EXPECT_EQ(entry.level, LogLevel::error) << entry.message;
        lines.push_back(entry.message);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

class LibraryTest : public ::testing::Test {
protected:
    // LogStore is shared by the whole process, so without this lines from earlier tests would show
    // up in libraryLogLines.
    void SetUp() override { LogStore::shared().clear(); }

    // Writes an item file named by its digest unless another name is given.
    fs::path store(const MurelItem& item, time_t seconds, std::string name = "")
    {
        // With no name, the file gets the name Library::fileName gives the id, which is where
        // Library itself would write; a given name places a file Library did not name, which
        // loading must still find.
        const fs::path path = folder.path() / (name.empty() ? Library::fileName(item.id) : name);
        writeFile(path, itemJSON(item));
        setModified(path, seconds);
        return path;
    }

    testing::ScopedManualScheduler scheduler;
    testing::TemporaryFolder folder;
};

// A folder that does not exist yet is "missing" but still readable and holds no items; add creates
// the missing folders and writes exactly one file.
TEST_F(LibraryTest, FilesAreNamedByTheDigestOfTheIdAndHoldCompactJSON)
{
    const fs::path directory = folder.path() / "not" / "yet";
    Library library(directory);
    EXPECT_EQ(library.folderState(), Library::FolderState::missing);
    EXPECT_TRUE(library.folderReadable());
    EXPECT_TRUE(library.items().empty());

    const MurelItem item = makeItem("abc");
    EXPECT_EQ(library.add(item), item);

    // The expected name is the lower-case hex digest of the id "abc" followed by ".json"; the
    // directory count below shows add wrote nothing else.
    const fs::path file = directory / "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.json";
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);
    const std::string contents = readFile(file);
    // No line break anywhere in the file shows the JSON is written compact rather than
    // pretty-printed.
    EXPECT_EQ(contents.find('\n'), std::string::npos);
    EXPECT_EQ(MurelItemCodec::decodeFileData(contents), item);

    // Once the folder exists, a fresh Library lists it and reads back the same item, with no log
    // lines along the way.
    Library reloaded(directory);
    EXPECT_EQ(reloaded.folderState(), Library::FolderState::listed);
    EXPECT_EQ(reloaded.items(), std::vector<MurelItem> {item});
    EXPECT_TRUE(libraryLogLines().empty());
}

// Only names ending in lower-case ".json" are looked at: upper.JSON, other.txt and a file named
// just "json" are left out without any log line. Directories, links, pipes and files over
// 16,777,216 bytes are skipped by kind or size, files that do not parse as items are unreadable,
// and items that fail the codec's rules are logged with the codec's message.
TEST_F(LibraryTest, LoadingSkipsEveryUnusableFileWithItsLogLine)
{
    const MurelItem good = makeItem("good");
    store(good, 1000, "good.json");
    store(makeItem("upper"), 1000, "upper.JSON");
    store(makeItem("other"), 1000, "other.txt");
    store(makeItem("noext"), 1000, "json");
    fs::create_directory(folder.path() / "folder.json");
    std::string oversized = itemJSON(makeItem("big"));
    // One byte over 16,777,216; padding with spaces keeps the JSON valid, so only the size can
    // cause the skip, while limit.json, at exactly the bound, still loads.
    oversized.resize(16'777'217, ' ');
    writeFile(folder.path() / "big.json", oversized);
    std::string atLimit = itemJSON(makeItem("limit"));
    atLimit.resize(16'777'216, ' ');
    writeFile(folder.path() / "limit.json", atLimit);
    // The link points at a good file, so its skip shows links are not followed even when their
    // target would load.
    fs::create_symlink(folder.path() / "good.json", folder.path() / "link.json");
    // The pipe is reported as skipped, so loading must pass it over without waiting for a writer.
    ASSERT_EQ(mkfifo((folder.path() / "pipe.json").c_str(), 0600), 0);
    writeFile(folder.path() / "broken.json", "{\"v\":1,");
    writeFile(folder.path() / "empty.json", "");
    MurelItem newer = makeItem("newer");
    newer.v = 2;
    store(newer, 1000, "newer.json");
    store(makeItem("nameless", " \n"), 1000, "nameless.json");

    Library library(folder.path());

    std::vector<std::string> ids = idsOf(library);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string> {"good", "limit"}));
    EXPECT_EQ(library.folderState(), Library::FolderState::listed);
    // The expected list is sorted the same way libraryLogLines sorts, which is why the messages
    // appear in alphabetical rather than listing order.
    const std::vector<std::string> expected = {
        "skipping invalid library file nameless.json: The shader is incomplete or too large (no name).",
        "skipping invalid library file newer.json: This shader comes from a newer version of Murel. Please update the app.",
        "skipping oversized or special library file big.json",
        "skipping oversized or special library file folder.json",
        "skipping oversized or special library file link.json",
        "skipping oversized or special library file pipe.json",
        "skipping unreadable library file broken.json",
        "skipping unreadable library file empty.json",
    };
    EXPECT_EQ(libraryLogLines(), expected);
}

// An empty folder lists fine, but a plain file where the folder should be is "unreadable", not an
// empty library; only that state makes folderReadable false, and none of the three cases logs
// anything.
TEST_F(LibraryTest, AFolderThatCannotBeListedIsNotAnEmptyFolder)
{
    struct Case {
        const char* name;
        fs::path directory;
        Library::FolderState state;
    };
    writeFile(folder.path() / "plain-file", "x");
    fs::create_directory(folder.path() / "empty");
    const Case cases[] = {
        {"missing", folder.path() / "missing", Library::FolderState::missing},
        {"empty", folder.path() / "empty", Library::FolderState::listed},
        {"a file where the folder should be", folder.path() / "plain-file", Library::FolderState::unreadable},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Library library(test.directory);
        EXPECT_EQ(library.folderState(), test.state);
        EXPECT_EQ(library.folderReadable(), test.state != Library::FolderState::unreadable);
        EXPECT_TRUE(library.items().empty());
    }
    EXPECT_TRUE(libraryLogLines().empty());
}

TEST_F(LibraryTest, NewestFirstWithTiesInListingOrderAndUndatedFilesLast)
{
    store(makeItem("old"), 100);
    store(makeItem("new"), 3000);
    store(makeItem("tie-a"), 2000, "a.json");
    store(makeItem("tie-b"), 2000, "b.json");
    store(makeItem("tie-c"), 2000, "c.json");
    store(makeItem("undated"), 5000, "undated.json");

    // Two different listing orders of the same three tied files prove that ties follow the listing
    // and not the file names.
    const std::vector<std::string> listings[] = {{"b.json", "c.json", "a.json"}, {"a.json", "c.json", "b.json"}};
    for (const auto& order : listings) {
        Library library(std::make_unique<testing::ReorderedLibraryFolder>(folder.path(), order, std::set<std::string> {"undated.json"}));
        std::vector<std::string> expected = {"new"};
        // The first letter of each listed file name picks its item, so "b.json" expects "tie-b".
        for (const std::string& name : order)
            expected.push_back("tie-" + name.substr(0, 1));
        expected.push_back("old");
        expected.push_back("undated");
        EXPECT_EQ(idsOf(library), expected);
    }
}

// Both files load as separate items, but item() picks the one with the newer modification time;
// lookup is exact and case-sensitive, and an empty id finds nothing.
TEST_F(LibraryTest, ItemReturnsTheNewerOfTwoFilesWithOneId)
{
    MurelItem older = makeItem("twin", "Older");
    MurelItem newer = makeItem("twin", "Newer");
    store(older, 1000, "older.json");
    store(newer, 2000, "newer.json");

    const Library library(folder.path());
    EXPECT_EQ(library.items().size(), 2u);
    ASSERT_NE(library.item("twin"), nullptr);
    EXPECT_EQ(library.item("twin")->name, "Newer");
    EXPECT_EQ(library.item("Twin"), nullptr);
    EXPECT_EQ(library.item(""), nullptr);
}

// Adding an item equal to a stored one returns it without writing: no observer call, no change to
// the file's time of 1000 and no second file, so "second" at 2000 stays ahead of "first".
TEST_F(LibraryTest, AddingAnEqualItemChangesNothing)
{
    const MurelItem first = makeItem("first");
    const MurelItem second = makeItem("second");
    const fs::path firstFile = store(first, 1000);
    store(second, 2000);
    Library library(folder.path());
    int notified = 0;
    auto observation = library.observeItems([&](const std::vector<MurelItem>&) { ++notified; });

    EXPECT_EQ(library.add(first), first);
    EXPECT_EQ(idsOf(library), (std::vector<std::string> {"second", "first"}));
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(modified(firstFile).tv_sec, 1000);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
}

// Other content under an id that is already held gets a fresh random id, goes first as the newest
// item and triggers one notification, while the original file keeps its content.
TEST_F(LibraryTest, AddingOtherContentUnderAHeldIdGivesAFreshLowerCaseId)
{
    const MurelItem original = makeItem("shared-id", "Original");
    const fs::path originalFile = store(original, 1000);
    Library library(folder.path());
    int notified = 0;
    auto observation = library.observeItems([&](const std::vector<MurelItem>&) { ++notified; });

    const MurelItem stored = library.add(makeItem("shared-id", "Changed"));
    // Lower-case hex in groups of 8, 4, 4, 4 and 12, with 4 as the first digit of the third group
    // and 8, 9, a or b as the first of the fourth.
    EXPECT_TRUE(std::regex_match(stored.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))) << stored.id;
    EXPECT_EQ(stored.name, "Changed");
    EXPECT_EQ(idsOf(library), (std::vector<std::string> {stored.id, "shared-id"}));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(MurelItemCodec::decodeFileData(readFile(originalFile)), original);
    EXPECT_EQ(MurelItemCodec::decodeFileData(readFile(folder.path() / Library::fileName(stored.id))), stored);
}

// The second library never saw the first one's add, yet it does not replace the file on disk; it
// stores its item under a new id instead.
TEST_F(LibraryTest, TwoLibrariesOnOneFolderNeverOverwriteEachOther)
{
    Library first(folder.path());
    Library second(folder.path());
    const MurelItem mine = makeItem("abc", "Mine");
    first.add(mine);

    const MurelItem theirs = second.add(makeItem("abc", "Theirs"));
    EXPECT_NE(theirs.id, "abc");
    EXPECT_EQ(MurelItemCodec::decodeFileData(readFile(folder.path() / Library::fileName("abc"))), mine);

    // The same item stored by the other library is no clash: it keeps its id.
    Library third(folder.path());
    Library fourth(folder.path());
    const MurelItem same = makeItem("same");
    third.add(same);
    EXPECT_EQ(fourth.add(same), same);
    // The ternary keeps a missing item from being dereferenced, so a failed lookup fails the check
    // instead of crashing the test.
    EXPECT_EQ(fourth.item("same") ? fourth.item("same")->name : "", "Glow");

    // A fresh library sees exactly three files, one for each distinct content; sorting the names
    // drops any dependence on their times.
    Library reloaded(folder.path());
    std::vector<std::string> names;
    for (const MurelItem& item : reloaded.items())
        names.push_back(item.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"Glow", "Mine", "Theirs"}));
}

// Both folders fail before any file is written, and add throws filesystem_error without adding to
// the items or calling observers.
TEST_F(LibraryTest, AFailedAddLeavesTheItemsAlone)
{
    writeFile(folder.path() / "occupied", "a file, not a folder");
    // No name can be looked at under a link loop, so no fresh id can be proven free either.
    fs::create_symlink(folder.path() / "loop", folder.path() / "loop");
    struct Case {
        const char* name;
        fs::path directory;
    };
    const Case cases[] = {
        {"a file where the folder should be", folder.path() / "occupied" / "items"},
        {"a link loop on the way", folder.path() / "loop" / "items"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Library library(test.directory);
        int notified = 0;
        auto observation = library.observeItems([&](const std::vector<MurelItem>&) { ++notified; });
        EXPECT_THROW(library.add(makeItem("abc")), fs::filesystem_error);
        EXPECT_TRUE(library.items().empty());
        EXPECT_EQ(notified, 0);
    }
}

// Rewriting the file keeps its old modification time exactly, and since loading orders items by
// that time, the item keeps its place in memory and after a reload; observers are told once.
TEST_F(LibraryTest, SetThumbnailKeepsTheModificationTimeAndThePlace)
{
    store(makeItem("newest"), 3000);
    const fs::path middleFile = store(makeItem("middle"), 2000);
    store(makeItem("oldest"), 1000);
    Library library(folder.path());
    int notified = 0;
    auto observation = library.observeItems([&](const std::vector<MurelItem>&) { ++notified; });

    library.setThumbnail(pngPicture, "middle");

    EXPECT_EQ(notified, 1);
    EXPECT_EQ(idsOf(library), (std::vector<std::string> {"newest", "middle", "oldest"}));
    EXPECT_EQ(library.item("middle")->thumbnail, pngPicture);
    EXPECT_EQ(modified(middleFile).tv_sec, 2000);
    EXPECT_EQ(modified(middleFile).tv_nsec, 0);
    EXPECT_EQ(MurelItemCodec::decodeFileData(readFile(middleFile)).thumbnail, pngPicture);

    Library reloaded(folder.path());
    EXPECT_EQ(idsOf(reloaded), (std::vector<std::string> {"newest", "middle", "oldest"}));
    EXPECT_EQ(reloaded.item("middle")->thumbnail, pngPicture);
}

// An unknown id ends the call before the picture is looked at: even text that is no picture throws
// nothing, no file is made for the id and the known item and its time stay unchanged.
TEST_F(LibraryTest, SetThumbnailForAnUnknownIdDoesNothing)
{
    const fs::path file = store(makeItem("known"), 1000);
    Library library(folder.path());
    int notified = 0;
    auto observation = library.observeItems([&](const std::vector<MurelItem>&) { ++notified; });

    library.setThumbnail(pngPicture, "unknown");
    library.setThumbnail("not a picture", "unknown");

    EXPECT_EQ(notified, 0);
    EXPECT_FALSE(fs::exists(folder.path() / Library::fileName("unknown")));
    EXPECT_FALSE(library.item("known")->thumbnail);
    EXPECT_EQ(modified(file).tv_sec, 1000);
}

// Each refused picture throws MurelItemError with its problem, and the library, its observers and
// the file on disk are left exactly as before.
TEST_F(LibraryTest, SetThumbnailRefusesPicturesThatWouldHideTheItem)
{
    const MurelItem item = makeItem("known");
    const fs::path file = store(item, 1000);
    Library library(folder.path());
    int notified = 0;
    auto observation = library.observeItems([&](const std::vector<MurelItem>&) { ++notified; });

    struct Case {
        const char* name;
        std::string picture;
        MurelItemError::Problem problem;
    };
    const Case cases[] = {
        {"GIF", "data:image/gif;base64,R0lGODlhAQABAAAAACw=", MurelItemError::Problem::imageFormat},
        {"PNG declared, other bytes", "data:image/png;base64,AAAAAAAA", MurelItemError::Problem::imageFormat},
        {"too large", "data:image/png;base64,iVBORw0KGgo" + std::string(2'097'152, 'A'), MurelItemError::Problem::imageTooLarge},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        try {
            library.setThumbnail(test.picture, "known");
            ADD_FAILURE() << "accepted";
        } catch (const MurelItemError& error) {
            EXPECT_EQ(error, MurelItemError::invalid(test.problem));
        }
    }
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(library.items(), std::vector<MurelItem> {item});
    EXPECT_EQ(MurelItemCodec::decodeFileData(readFile(file)), item);
}

// Remove deletes the item's file and leaves the other items in their order, which a fresh library
// then reads the same way; observers are told once.
TEST_F(LibraryTest, RemoveDeletesTheFileAndKeepsTheOthersInOrder)
{
    store(makeItem("a"), 3000);
    const fs::path file = store(makeItem("b"), 2000);
    store(makeItem("c"), 1000);
    Library library(folder.path());
    int notified = 0;
    auto observation = library.observeItems([&](const std::vector<MurelItem>&) { ++notified; });

    library.remove("b");

    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(idsOf(library), (std::vector<std::string> {"a", "c"}));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(idsOf(Library(folder.path())), (std::vector<std::string> {"a", "c"}));
}

// A remove of an id nobody holds still tells observers once and throws nothing, and other files
// are left alone.
TEST_F(LibraryTest, RemoveOfAnUnknownIdStillNotifies)
{
    const fs::path file = store(makeItem("kept"), 1000);
    Library library(folder.path());
    int notified = 0;
    auto observation = library.observeItems([&](const std::vector<MurelItem>&) { ++notified; });

    EXPECT_NO_THROW(library.remove("unknown"));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(idsOf(library), std::vector<std::string> {"kept"});
    EXPECT_TRUE(fs::exists(file));
}

// Both files hold "twin", one under a name Library did not choose; remove deletes every file
// holding the id, so neither can bring the item back when the folder is read again.
TEST_F(LibraryTest, RemoveDeletesFilesOfOtherNamesSoTheItemStaysGone)
{
    const fs::path renamed = store(makeItem("twin", "Renamed"), 2000, "renamed.json");
    const fs::path digestNamed = store(makeItem("twin", "Digest"), 1000);
    store(makeItem("other"), 500, "other.json");
    Library library(folder.path());

    library.remove("twin");

    EXPECT_FALSE(fs::exists(renamed));
    EXPECT_FALSE(fs::exists(digestNamed));
    EXPECT_EQ(idsOf(library), std::vector<std::string> {"other"});
    EXPECT_EQ(idsOf(Library(folder.path())), std::vector<std::string> {"other"});
}

}  // namespace
}  // namespace murel
