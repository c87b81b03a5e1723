/*
 * Tests LockScreenWallpaper, which writes a frame image into a LockScreen folder, points the
 * desktop picture places at it, records each place's previous value, and puts those values back on
 * restore. The fixture gives each test a fake desktop, a fake defaults suite, a real temporary
 * folder and a manual scheduler, and it captures background work in a list, so runBackground can
 * interleave that work with scheduled posts until both are drained. Tests cover pruning, records
 * that cannot be written or read, records kept under other settings keys or by the backend,
 * symbolic links, failed writes and the wording of errors.
 */
#include "wallpaper/LockScreenWallpaper.h"

#include "fakes/FakeDefaultsSuite.h"
#include "fakes/FakeDesktopPictures.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

namespace murel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = testing::FakeDesktopPictures::Kind;
using Places = std::map<std::string, std::string>;
using Record = std::map<std::string, std::optional<std::string>>;

// The lock entry holds text that is no URI, so tests can see that values are recorded as stored.
const Places users {{"picture", "file:///Pictures/Sea.jpg"}, {"dark", "https://example.org/dark.png"}, {"lock", "no uri"}};

// A desktop of its own per test, a real folder, and background work the test runs itself.
struct LockScreenTest : ::testing::Test {
    LockScreenTest() { make(Kind::shared); }

    // Clears the shared log so that logged counts only this wallpaper's lines, and replaces
    // desktop and wallpaper while keeping the folder and the defaults.
    void make(Kind kind, const std::string& session = {})
    {
        LogStore::shared().clear();
        desktop = std::make_shared<testing::FakeDesktopPictures>(kind);
        wallpaper = std::make_shared<LockScreenWallpaper>(folder, defaults, desktop, *scheduler, session);
        // Background work goes into a list and runs only when the test calls runBackground or runs
        // the list itself, so tests can act between queuing and writing.
        wallpaper->runInBackground = [this](std::function<void()> work) { background.push_back(std::move(work)); };
    }
    void runBackground()
    {
        // Background work can post to the scheduler and posted work can queue more background
        // work, so the loop repeats until neither has anything left.
        while (!background.empty() || scheduler->pendingPosts() > 0) {
            for (auto& work : std::exchange(background, {}))
                work();
            scheduler->runUntilIdle();
        }
    }
    // Lets the show run to its end, background work included.
    LockScreenWallpaper::ShowResult runShow(std::uint32_t id)
    {
        std::optional<LockScreenWallpaper::ShowResult> done;
        wallpaper->show(png, id, [&](LockScreenWallpaper::ShowResult result) { done = result; });
        runBackground();
        // A show whose callback never ran is reported as a test failure and counted as failed.
        if (!done) {
            ADD_FAILURE() << "show never finished";
            return LockScreenWallpaper::ShowResult::failed;
        }
        return *done;
    }
    size_t loggedCount(const std::string& message) const
    {
        auto entries = LogStore::shared().entries();
        return std::count_if(entries.begin(), entries.end(), [&](const LogEntry& entry) { return entry.message == message; });
    }
    bool logged(const std::string& message) const { return loggedCount(message) > 0; }
    // The folder's entries but the record.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        std::error_code error;
        // The error_code overload makes a missing folder yield no names instead of throwing.
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.path().filename() != LockScreenRecordFile::fileName)
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string contents(const fs::path& path) const
    {
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // Reads the record file through LockScreenRecordFile at this folder and returns its values by
    // place.
    Record record() const { return LockScreenRecordFile(LockScreenFolder(folder.parent_path(), folder.filename())).read().record.values; }
    // The URI a place holds when it shows the named file in the folder.
    std::string frame(const std::string& name) const { return "file://" + (folder / name).string(); }
    // TemporaryFolder::write takes a path relative to its root, so the name inside the folder is
    // rebased onto that root.
    void write(const std::string& name, const std::string& text) { temporary.write(fs::relative(folder / name, temporary.path()), text); }

    testing::ScopedManualScheduler scheduler;
    testing::TemporaryFolder temporary;
    std::shared_ptr<testing::FakeDefaultsSuite> defaults = std::make_shared<testing::FakeDefaultsSuite>();
    // LockScreen lies two levels below the temporary root, so the permissions and removal of the
    // folders above it can be checked too.
    fs::path folder = temporary.path() / "data" / "murel" / "LockScreen";
    std::shared_ptr<testing::FakeDesktopPictures> desktop;
    std::vector<std::function<void()>> background;
    std::shared_ptr<LockScreenWallpaper> wallpaper;
    const Bytes png {0x89, 'P', 'N', 'G'};
};

TEST_F(LockScreenTest, ShowRecordsEachPlaceOnceAndPrunesOlderFrames)
{
    desktop->stored = users;
    desktop->stored.erase("lock");
    runShow(5);
    auto first = files();
    ASSERT_EQ(first.size(), 1u);
    // A frame is named by the display id, a dash and eight upper-case hex digits.
    EXPECT_TRUE(std::regex_match(first[0], std::regex("5-[0-9A-F]{8}\\.png")));
    EXPECT_EQ(desktop->stored, (Places {{"picture", frame(first[0])}, {"dark", frame(first[0])}, {"lock", frame(first[0])}}));
    // Exactly as stored, whatever the value names; an unset place is recorded as unset.
    EXPECT_EQ(record(), (Record {{"picture", users.at("picture")}, {"dark", users.at("dark")}, {"lock", std::nullopt}}));
    // Only the owner may read, write or enter the LockScreen folder and the data folder two levels
    // above it.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder.parent_path().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    // A place the user changed meanwhile is recorded anew; the others keep their records.
    desktop->stored["dark"] = "file:///Pictures/Night.jpg";
    runShow(5);
    auto second = files();
    ASSERT_EQ(second.size(), 1u);
    // The second show writes a new frame, and the first is pruned because no place shows it any
    // more.
    EXPECT_NE(second[0], first[0]);
    EXPECT_EQ(record(), (Record {{"picture", users.at("picture")}, {"dark", "file:///Pictures/Night.jpg"}, {"lock", std::nullopt}}));
}

TEST_F(LockScreenTest, PruningDeletesOnlyOurFramesThatNoPlaceShows)
{
    make(Kind::perDisplay);
    // This name matches the frame pattern and no place shows it, so it is pruned; notes.txt and
    // 5-XYZ.png do not match and stay.
    write("12-0000ABCD.png", "twelve");
    write("notes.txt", "notes");
    write("5-XYZ.png", "odd");
    runShow(7);
    auto seven = files();
    runShow(1);
    // Two shows for display 1 leave a single display-1 frame, because the second replaces the
    // first.
    runShow(1);
    auto names = files();
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& name) { return name.starts_with("1-"); }), 1);
    // Display 7's place still shows its frame.
    EXPECT_TRUE(fs::exists(folder / desktop->fileNamedBy(desktop->stored.at("display 7"))->filename()));
    EXPECT_FALSE(fs::exists(folder / "12-0000ABCD.png"));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    EXPECT_TRUE(fs::exists(folder / "5-XYZ.png"));
}

TEST_F(LockScreenTest, FramesAreShownForTheFirstDisplayOfThoseThatShareThePictures)
{
    // In the shared kind every display shows the same places, so only the first id in the order
    // given gets a frame; per display, each id gets one.
    EXPECT_EQ(wallpaper->framedDisplays({2, 1, 3}), (std::vector<std::uint32_t> {2}));
    make(Kind::perDisplay);
    EXPECT_EQ(wallpaper->framedDisplays({2, 1, 3}), (std::vector<std::uint32_t> {2, 1, 3}));
    // A display whose show can only fail still gets one, so that the failure is told.
    desktop->unavailable = true;
    EXPECT_EQ(wallpaper->framedDisplays({2, 1}), (std::vector<std::uint32_t> {2, 1}));
    EXPECT_EQ(runShow(2), LockScreenWallpaper::ShowResult::failed);
    EXPECT_TRUE(logged("could not set lock screen picture: no desktop pictures"));
    EXPECT_TRUE(files().empty());
}

TEST_F(LockScreenTest, ARestoreOrTheEndOfFileWorkDuringTheWriteDiscardsThePicture)
{
    for (bool restoring : {true, false}) {
        SCOPED_TRACE(restoring ? "restore" : "end of file work");
        make(Kind::shared);
        desktop->stored = users;
        std::optional<LockScreenWallpaper::ShowResult> done;
        wallpaper->show(png, 5, [&](LockScreenWallpaper::ShowResult result) { done = result; });
        if (restoring) {
            wallpaper->restore();
        } else {
            // Runs the pending frame write first, then ends file work, which leaves no folder
            // behind even though the show had not yet set any place.
            for (auto& work : std::exchange(background, {}))
                work();
            wallpaper->finishFileWork();
            EXPECT_FALSE(fs::exists(folder));
        }
        runBackground();
        // Either way the callback reports failed, and nothing reaches the desktop or the defaults.
        EXPECT_EQ(done, LockScreenWallpaper::ShowResult::failed);
        EXPECT_THAT(desktop->writes, IsEmpty());
        EXPECT_EQ(defaults->count(), 0u);
        EXPECT_FALSE(fs::exists(folder));
    }
}

TEST_F(LockScreenTest, PlacesWhoseValuesCannotBeRecordedAreNeverReplaced)
{
    using Result = LockScreenWallpaper::ShowResult;
    const fs::path recordFile = folder / LockScreenRecordFile::fileName;
    const std::string message = "cannot record your own desktop pictures, so the lock-screen picture stays off until Murel can: " + recordFile.string() +
        " is a folder, not a regular file";
    desktop->stored = users;
    // A folder where the record file goes makes the record unwritable, so no place may be
    // replaced.
    fs::create_directories(recordFile);
    EXPECT_EQ(runShow(5), Result::originalNotRecorded);
    EXPECT_EQ(runShow(5), Result::originalNotRecorded);
    EXPECT_THAT(desktop->writes, IsEmpty());
    EXPECT_THAT(files(), IsEmpty());
    EXPECT_EQ(loggedCount(message), 1u) << "one line per stretch";

    fs::remove(recordFile);
    EXPECT_EQ(runShow(5), Result::shown);
    // Places that show our frame need no record, so a frame can follow a frame; the record that
    // does not read is left as it is.
    fs::rename(recordFile, folder / "kept.json");
    fs::create_directories(recordFile);
    EXPECT_EQ(runShow(5), Result::shown);

    // A later failure is worth a line again.
    desktop->stored["picture"] = "file:///Pictures/Hill.jpg";
    // picture now holds a value that has no record, so the show refuses again and leaves it
    // unchanged, while the unreadable record stays a folder.
    EXPECT_EQ(runShow(5), Result::originalNotRecorded);
    EXPECT_EQ(desktop->stored.at("picture"), "file:///Pictures/Hill.jpg");
    EXPECT_EQ(loggedCount(message), 2u);
    EXPECT_TRUE(fs::is_directory(recordFile));
}

// The record lives in a file of its own, so nothing that happens to the settings file reaches
// it; when the record itself cannot be read, a restore waits for it instead of resetting.
TEST_F(LockScreenTest, ARecordThatCannotBeReadResetsNothingUntilItReadsAgain)
{
    const fs::path recordFile = folder / LockScreenRecordFile::fileName;
    // Three ways the record stops reading: trailing junk after the JSON, a folder in place of the
    // file, and an entry whose value is a number.
    const std::function<void()> damages[] = {
        [&] { std::ofstream(recordFile, std::ios::app) << "x"; },
        [&] {
            fs::rename(recordFile, folder / "aside");
            fs::create_directories(recordFile);
        },
        [&] { std::ofstream(recordFile, std::ios::trunc) << R"({"picture": {"value": 5}})"; },
    };
    for (size_t index = 0; index < std::size(damages); ++index) {
        SCOPED_TRACE(index);
        make(Kind::shared);
        desktop->stored = users;
        runShow(5);
        const Places shown = desktop->stored;
        const std::string frameName = files().at(0);
        const std::string recorded = contents(recordFile);
        damages[index]();
        wallpaper->restore();
        EXPECT_EQ(desktop->stored, shown) << "no place is reset";
        EXPECT_TRUE(fs::exists(folder / frameName)) << "the frame the places show stays";
        // This is still true because the places still show the frame.
        EXPECT_TRUE(wallpaper->mayShowOurPicture());

        // Readable again: the next restore brings the values back.
        fs::remove_all(recordFile);
        fs::remove(folder / "aside");
        // With the saved record text back and a fresh wallpaper, the next restore resets every
        // place and removes the folder.
        std::ofstream(recordFile) << recorded;
        make(Kind::shared);
        desktop->stored = shown;
        wallpaper->restore();
        EXPECT_EQ(desktop->stored, users);
        EXPECT_FALSE(fs::exists(folder));
    }
}

// What an earlier version left while its frame showed, with its record damaged: nothing is
// reset, by a restore or by a show and the restore after it, until the record reads again.
TEST_F(LockScreenTest, AnEarlierRecordThatCannotBeReadResetsNothingUntilItReadsAgain)
{
    // The whole record in its settings form, used to mend the cases that damage the settings key.
    const DefaultsValue usersRecord = LockScreenRecord {{{"picture", users.at("picture")}, {"dark", users.at("dark")}, {"lock", users.at("lock")}}}.encoded();
    const std::string sea = "file:///Pictures/Sea.jpg";
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::function<void()> mend;
        std::string why;
        Places after;
    };
    // Each case damages one source of the previous values, mends it, names the reason the log must
    // give, and lists what the final restore puts back; the per-display record holds one path, so
    // all three places get it.
    const Case cases[] = {
        {"the record in the settings is no dictionary", [&] { defaults->set(LockScreenRecord::key, "text"); },
            [&] { defaults->set(LockScreenRecord::key, usersRecord); }, "\"lockScreen.pictures.v2\" in the settings is no record of desktop pictures", users},
        {"an entry of the record in the settings has neither form",
            [&] {
                defaults->set(LockScreenRecord::key,
                    DefaultsValue::Dictionary {{"picture", DefaultsValue::Dictionary {{"value", 5}}}, {"dark", DefaultsValue::Dictionary {{"unset", true}}}});
            },
            [&] { defaults->set(LockScreenRecord::key, usersRecord); }, "\"lockScreen.pictures.v2\" in the settings is no record of desktop pictures", users},
        {"the per-display record holds a path that is no text",
            [&] { defaults->set(PerDisplayPictures::key, DefaultsValue::Dictionary {{"1", "/Pictures/Sea.jpg"}, {"2", 1}}); },
            [&] { defaults->set(PerDisplayPictures::key, DefaultsValue::Dictionary {{"1", "/Pictures/Sea.jpg"}}); },
            "\"lockScreen.originals.v1\" in the settings is no record of desktop pictures", {{"picture", sea}, {"dark", sea}, {"lock", sea}}},
        {"the backend's own record does not read", [&] { desktop->earlierUnreadable = "kept-desktop-pictures.json is damaged"; },
            [&] {
                desktop->earlierUnreadable.reset();
                desktop->earlier = {users.begin(), users.end()};
            },
            "kept-desktop-pictures.json is damaged", users},
    };
    const std::string message = "cannot put your own desktop pictures back until their record can be read: ";
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        make(Kind::shared);
        // A frame with the frame naming that every place shows, with no record in the folder.
        write("1-0000000A.png", "an earlier version's frame");
        desktop->stored = {{"picture", frame("1-0000000A.png")}, {"dark", frame("1-0000000A.png")}, {"lock", frame("1-0000000A.png")}};
        testCase.damage();

        const Places earlier = desktop->stored;
        wallpaper->restore();
        EXPECT_EQ(desktop->stored, earlier) << "no place is reset";
        EXPECT_TRUE(fs::exists(folder / "1-0000000A.png")) << "the frame the places show stays";
        // The refusal is logged once, with the reason this case names.
        EXPECT_EQ(loggedCount(message + testCase.why), 1u);
        EXPECT_TRUE(wallpaper->mayShowOurPicture());

        // A show takes the places over, one the user changed meanwhile included; the restore
        // after it puts back only what it has a record of.
        desktop->stored["dark"] = "file:///Pictures/Chosen.jpg";
        EXPECT_EQ(runShow(1), LockScreenWallpaper::ShowResult::shown);
        Places shown = desktop->stored;
        wallpaper->restore();
        // The show recorded only dark, the one place not showing a frame, so the restore puts back
        // dark alone and the others keep the new frame.
        shown["dark"] = "file:///Pictures/Chosen.jpg";
        EXPECT_EQ(desktop->stored, shown);
        EXPECT_TRUE(fs::exists(folder / desktop->fileNamedBy(shown.at("lock"))->filename()));

        testCase.mend();
        wallpaper->restore();
        // Once mended, the restore brings back the values from the repaired source with the user's
        // dark, and leaves no settings, no backend record and no folder.
        Places after = testCase.after;
        after["dark"] = "file:///Pictures/Chosen.jpg";
        EXPECT_EQ(desktop->stored, after);
        EXPECT_EQ(defaults->count(), 0u);
        EXPECT_TRUE(desktop->earlier.empty());
        EXPECT_FALSE(fs::exists(folder));
    }
}

TEST_F(LockScreenTest, PlacesThatRefuseAFrameLeaveNoFramesBehind)
{
    desktop->stored = users;
    desktop->failingPlaces = {"lock"};
    for (int show = 0; show < 3; ++show)
        EXPECT_EQ(runShow(5), LockScreenWallpaper::ShowResult::failed);
    // Each show moves the two places that accept it to a new frame and prunes the previous one, so
    // three failed shows leave one frame.
    ASSERT_EQ(files().size(), 1u) << "only the frame the other places show";
    EXPECT_EQ(desktop->stored.at("picture"), frame(files()[0]));
    EXPECT_EQ(desktop->stored.at("dark"), frame(files()[0]));
    EXPECT_EQ(desktop->stored.at("lock"), users.at("lock"));
    // One log line per failed show.
    EXPECT_EQ(loggedCount("could not set lock screen picture: no desktop"), 3u);

    // Refused everywhere, a frame has no place to stay in.
    desktop->stored = users;
    desktop->failingPlaces = {"picture", "dark", "lock"};
    EXPECT_EQ(runShow(5), LockScreenWallpaper::ShowResult::failed);
    EXPECT_THAT(files(), IsEmpty());
    desktop->failingPlaces.clear();
    wallpaper->restore();
    EXPECT_EQ(desktop->stored, users);
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(LockScreenTest, RestorePutsBackOnlyThePlacesThatStillShowAFrame)
{
    desktop->stored = users;
    runShow(5);
    desktop->stored["dark"] = "file:///Pictures/Chosen.jpg";
    desktop->writes.clear();
    wallpaper->restore();
    // dark was changed by the user after the show, so restore leaves it alone and writes only
    // picture and lock, two writes.
    EXPECT_EQ(desktop->stored, (Places {{"picture", users.at("picture")}, {"dark", "file:///Pictures/Chosen.jpg"}, {"lock", users.at("lock")}}));
    EXPECT_EQ(desktop->writes.size(), 2u);
    EXPECT_EQ(defaults->count(), 0u);
    EXPECT_FALSE(fs::exists(folder.parent_path())) << "Murel's data folder held the frames alone";
    // With no frame shown any more, mayShowOurPicture turns false after the one restore.
    EXPECT_EQ(wallpaper->restores(), 1);
    EXPECT_FALSE(wallpaper->mayShowOurPicture());
}

TEST_F(LockScreenTest, AFrameAPlaceStillShowsAfterAFailedPutBackStaysWithItsRecord)
{
    desktop->stored = users;
    runShow(5);
    std::string shown = files().at(0);
    desktop->failingPlaces = {"lock"};
    wallpaper->restore();
    EXPECT_TRUE(logged("could not restore desktop picture: no desktop"));
    EXPECT_EQ(desktop->stored, (Places {{"picture", users.at("picture")}, {"dark", users.at("dark")}, {"lock", frame(shown)}}));
    // The record keeps only the entry for the place that could not be put back, and the frame it
    // shows stays with its contents.
    EXPECT_EQ(record(), (Record {{"lock", users.at("lock")}}));
    EXPECT_EQ(files(), std::vector<std::string> {shown});
    EXPECT_EQ(contents(folder / shown), "\x89PNG");
    EXPECT_TRUE(wallpaper->mayShowOurPicture());

    // The next restore that can, does.
    desktop->failingPlaces.clear();
    wallpaper->restore();
    EXPECT_EQ(desktop->stored, users);
    EXPECT_EQ(defaults->count(), 0u);
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(LockScreenTest, APictureOfTheUsersInTheFolderIsNoFrame)
{
    desktop->stored = users;
    runShow(5);
    write("mine.png", "the user's");
    write("5-XYZ.png", "the user's too");
    // mine.png has no frame name and 5-XYZ.png has no eight-digit hex suffix, so the next show
    // records them as the user's pictures, restore puts them back, and neither file is pruned.
    desktop->stored["picture"] = frame("mine.png");
    desktop->stored["dark"] = frame("5-XYZ.png");
    runShow(5);
    wallpaper->restore();
    EXPECT_EQ(desktop->stored, (Places {{"picture", frame("mine.png")}, {"dark", frame("5-XYZ.png")}, {"lock", users.at("lock")}}));
    EXPECT_EQ(files(), (std::vector<std::string> {"5-XYZ.png", "mine.png"}));
}

TEST_F(LockScreenTest, APlaceThatShowsAFrameWithoutARecordGoesBackToItsDefault)
{
    write("5-00000001.png", "ours");
    write("5-00000002.png", "ours");
    desktop->stored = {{"picture", frame("5-00000001.png")}, {"dark", users.at("dark")}};
    EXPECT_TRUE(wallpaper->mayShowOurPicture());
    wallpaper->restore();
    // With no record, a place that shows a frame is removed so that it goes back to its default;
    // other places are untouched, and both frames and the folder go.
    EXPECT_EQ(desktop->stored, (Places {{"dark", users.at("dark")}}));
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(LockScreenTest, RecordsOfEarlierVersionsAreTakenOverAndRestored)
{
    struct Case {
        const char* name;
        Kind kind;
        DefaultsValue perDisplay;
        Record backendRecord;
        Places expected;
    };
    // The per-display record maps display numbers to paths, which become file URIs for every place
    // of that display; the backend's record, when present, gives exact values instead, and an
    // unset entry there removes the place; an empty path gives an empty value, and a key that is
    // no number is ignored.
    const Case cases[] = {
        {"the per-display record gives each display's places its picture", Kind::shared, DefaultsValue::Dictionary {{"1", "/Pictures/Sea.jpg"}},
            {}, {{"picture", "file:///Pictures/Sea.jpg"}, {"dark", "file:///Pictures/Sea.jpg"}, {"lock", "file:///Pictures/Sea.jpg"}}},
        {"the backend's own record holds the exact values", Kind::shared, DefaultsValue::Dictionary {{"1", "/Pictures/Sea.jpg"}},
            {{"picture", "file:///Pictures/Sea.jpg"}, {"dark", "dark"}, {"lock", std::nullopt}}, {{"picture", "file:///Pictures/Sea.jpg"}, {"dark", "dark"}}},
        {"an empty path was no picture", Kind::perDisplay, DefaultsValue::Dictionary {{"4", ""}, {"five", "/x.jpg"}}, {}, {{"display 4", ""}}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        make(testCase.kind);
        write("4-0000000A.png", "old");
        for (const std::string& place : testCase.kind == Kind::shared ? std::vector<std::string> {"picture", "dark", "lock"} : std::vector<std::string> {"display 4"})
            desktop->stored[place] = frame("4-0000000A.png");
        defaults->set(PerDisplayPictures::key, testCase.perDisplay);
        desktop->earlier = testCase.backendRecord;
        EXPECT_TRUE(wallpaper->mayShowOurPicture());

        wallpaper->restore();
        EXPECT_EQ(desktop->stored, testCase.expected);
        EXPECT_EQ(defaults->count(), 0u);
        EXPECT_TRUE(desktop->earlier.empty());
        EXPECT_FALSE(fs::exists(folder));
    }

    // A show takes an earlier record over into the record of this version.
    make(Kind::shared);
    write("1-0000000A.png", "old");
    desktop->stored = {{"picture", frame("1-0000000A.png")}, {"dark", "file:///Pictures/Mine.jpg"}, {"lock", frame("1-0000000A.png")}};
    defaults->set(PerDisplayPictures::key, DefaultsValue::Dictionary {{"1", "/Pictures/Sea.jpg"}});
    runShow(1);
    // The show turns the per-display path into records for the places that showed the old frame,
    // keeps dark's own value, and removes the per-display settings key.
    EXPECT_EQ(record(), (Record {{"picture", "file:///Pictures/Sea.jpg"}, {"dark", "file:///Pictures/Mine.jpg"}, {"lock", "file:///Pictures/Sea.jpg"}}));
    EXPECT_FALSE(defaults->object(PerDisplayPictures::key));
    EXPECT_EQ(files().size(), 1u) << "the old frame no place shows is pruned";
}

TEST_F(LockScreenTest, RestoreNeverDeletesAFolderRecursively)
{
    // A folder with a frame's name is removed neither by restore nor with what it holds.
    fs::create_directories(folder / "5-00000001.png");
    write("5-00000001.png/inside", "kept");
    wallpaper->restore();
    EXPECT_TRUE(fs::exists(folder / "5-00000001.png" / "inside"));
}

TEST_F(LockScreenTest, AFolderThatIsALinkIsNeverWrittenOrDeleted)
{
    fs::path elsewhere = temporary.path() / "elsewhere";
    fs::create_directories(elsewhere);
    temporary.write("elsewhere/5-00000001.png", "theirs");
    temporary.write("elsewhere/.5-00000002.png.tmp", "theirs");
    fs::create_directories(folder.parent_path());
    // LockScreen itself is a link to another folder that holds files with frame and temporary
    // names.
    fs::create_directory_symlink(elsewhere, folder);
    desktop->stored = {{"picture", frame("5-00000001.png")}};
    // A record of the version that kept it in the settings.
    LockScreenRecord stored {{{"picture", "file:///Pictures/Sea.jpg"}}};
    defaults->set(LockScreenRecord::key, stored.encoded());

    runShow(5);
    EXPECT_TRUE(logged("lock screen folder is a symbolic link, not writing"));
    EXPECT_THAT(desktop->writes, IsEmpty());

    // Neither cleaning temporaries nor restore touches the files behind the link, but restore
    // still puts back the value from the settings record.
    wallpaper->removeStaleTemporaries();
    wallpaper->restore();
    EXPECT_EQ(desktop->stored, (Places {{"picture", "file:///Pictures/Sea.jpg"}}));
    EXPECT_TRUE(logged("lock screen folder is a symbolic link, not deleting"));
    EXPECT_EQ(contents(elsewhere / "5-00000001.png"), "theirs");
    EXPECT_TRUE(fs::exists(elsewhere / ".5-00000002.png.tmp"));
}

TEST_F(LockScreenTest, StaleTemporariesOfOurWritesGoAndTheFolderWithThem)
{
    // A temporary named as a dot, a frame name and .tmp is removed while other temporaries stay;
    // once the folder is empty, it goes too.
    write(".5-0000ABCD.png.tmp", "half");
    write(".notes.tmp", "theirs");
    wallpaper->removeStaleTemporaries();
    EXPECT_EQ(files(), std::vector<std::string> {".notes.tmp"});
    fs::remove(folder / ".notes.tmp");
    write(".12-0000ABCD.png.tmp", "half");
    wallpaper->removeStaleTemporaries();
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(LockScreenTest, MayShowOurPictureAndRecordReading)
{
    EXPECT_FALSE(wallpaper->mayShowOurPicture());
    write("notes.txt", "notes");
    desktop->stored = users;
    EXPECT_FALSE(wallpaper->mayShowOurPicture());
    // A place that points at a frame name is enough, even when no such file exists.
    desktop->stored["lock"] = frame("3-0000DEAD.png");
    EXPECT_TRUE(wallpaper->mayShowOurPicture());
    desktop->stored = users;
    write("3-ABCDEF01.png", "ours");
    EXPECT_TRUE(wallpaper->mayShowOurPicture());
    fs::remove(folder / "3-ABCDEF01.png");
    // An empty record dictionary in the settings still counts.
    defaults->set(LockScreenRecord::key, DefaultsValue::Dictionary {});
    EXPECT_TRUE(wallpaper->mayShowOurPicture());

    // An entry is either a dictionary with a text value or one with unset set to true.
    DefaultsValue::Dictionary entries {{"picture", DefaultsValue::Dictionary {{"value", "a"}}}, {"dark", DefaultsValue::Dictionary {{"unset", true}}}};
    auto read = LockScreenRecord::from(entries);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->values, (Record {{"picture", "a"}, {"dark", std::nullopt}}));
    EXPECT_EQ(LockScreenRecord::from(read->encoded()), read);
    // An entry of neither form is no record that reads, not one without that entry.
    const DefaultsValue damaged[] = {DefaultsValue("text"), DefaultsValue::Dictionary {{"lock", DefaultsValue::Dictionary {{"value", 1}}}},
        DefaultsValue::Dictionary {{"other", "b"}}, DefaultsValue::Dictionary {{"more", DefaultsValue::Dictionary {{"unset", false}}}}};
    for (const DefaultsValue& stored : damaged)
        EXPECT_FALSE(LockScreenRecord::from(stored));
}

// What a user reads when a frame or the record cannot be written: the folder, never a temporary
// name, and why in plain words.
TEST(LockScreenWords, AFailedWriteNamesTheFolderAndWhy)
{
    const fs::path folder = "/home/me/.local/share/murel/LockScreen";
    const std::pair<int, std::string> cases[] = {
        {ENOSPC, "the disk that holds /home/me/.local/share/murel/LockScreen is full"},
        {EDQUOT, "your disk quota is used up, so nothing can be written in /home/me/.local/share/murel/LockScreen"},
        {EROFS, "/home/me/.local/share/murel/LockScreen is read-only"},
        {EACCES, "you have no permission to write in /home/me/.local/share/murel/LockScreen"},
        {EIO, "cannot write in /home/me/.local/share/murel/LockScreen: input/output error"},
    };
    // Each listed errno gets its own sentence naming the folder; EIO shows the general form, the
    // folder followed by the system's text for the error.
    for (const auto& [error, words] : cases)
        EXPECT_EQ(whyNotWrittenIn(folder, error), words) << error;
}

TEST_F(LockScreenTest, AFrameThatCannotBeWrittenSaysWhereAndWhy)
{
    const fs::path elsewhere = temporary.path() / "elsewhere";
    struct Case {
        const char* name;
        // Done while the frame is on its way to the folder.
        std::function<void()> change;
        std::string why;
    };
    const Case cases[] = {
        {"a file where the folder goes", [&] { write("../LockScreen", "a file"); }, "cannot write in " + folder.string() + ": not a directory"},
        {"the folder became a symbolic link", [&] { fs::create_directory_symlink(elsewhere, folder); }, folder.string() + " is a symbolic link, not a folder"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        make(Kind::shared);
        fs::create_directories(elsewhere);
        fs::create_directories(folder.parent_path());
        std::optional<LockScreenWallpaper::ShowResult> done;
        wallpaper->show(png, 5, [&](LockScreenWallpaper::ShowResult result) { done = result; });
        // The change happens after show has queued the write but before runBackground runs it.
        testCase.change();
        runBackground();
        EXPECT_EQ(done, LockScreenWallpaper::ShowResult::failed);
        EXPECT_TRUE(logged("could not set lock screen picture: " + testCase.why));
        // Nothing is written through the link into elsewhere.
        EXPECT_TRUE(fs::is_empty(elsewhere));
        fs::remove(folder);
    }
}

// "Yet" promises a later restore: said only while a place shows a frame that one will put back.
TEST_F(LockScreenTest, ADataFolderThatCannotBeWrittenKeepsQuietWhenNoFrameWaits)
{
    make(Kind::shared, "display:0");
    fs::create_directories(folder.parent_path().parent_path());
    // A regular file stands where the data folder goes, so nothing can be written beneath it.
    std::ofstream(folder.parent_path()) << "a file where Murel's data folder goes";
    const std::string waiting = "cannot put your own desktop pictures back yet: cannot write in " + folder.parent_path().string() + ": not a directory";
    desktop->stored = users;
    EXPECT_EQ(runShow(1), LockScreenWallpaper::ShowResult::failed);
    wallpaper->restore();
    // No place shows a frame, so nothing waits for a restore and the "yet" line stays unsaid.
    EXPECT_FALSE(logged(waiting));
    EXPECT_EQ(desktop->stored, users);

    // lock now points at a frame in this session's folder, so the restore must wait and says so
    // once.
    desktop->stored["lock"] = "file://" + (folder / "display:0" / "1-0000000A.png").string();
    wallpaper->restore();
    EXPECT_EQ(loggedCount(waiting), 1u);
}

// People move a data folder that grew large to another disk and link it back.
TEST_F(LockScreenTest, ADataFolderLinkedElsewhereIsFollowed)
{
    const fs::path data = folder.parent_path();
    const fs::path elsewhere = temporary.path() / "other disk" / "murel";
    // Moves the data folder to the other disk, or creates it there, and leaves a symbolic link in
    // its place.
    auto link = [&] {
        fs::create_directories(elsewhere.parent_path());
        fs::create_directories(data.parent_path());
        if (fs::exists(data))
            fs::rename(data, elsewhere);
        else
            fs::create_directory(elsewhere);
        fs::create_directory_symlink(elsewhere, data);
    };
    for (bool linkedFirst : {true, false}) {
        SCOPED_TRACE(linkedFirst ? "linked before the first frame" : "linked between two runs while a frame shows");
        make(Kind::shared, "display:0");
        desktop->stored = users;
        if (linkedFirst)
            link();
        EXPECT_EQ(runShow(1), LockScreenWallpaper::ShowResult::shown);
        if (!linkedFirst) {
            const Places shown = desktop->stored;
            // Destroying the wallpaper and making a new one after linking acts as a second run,
            // whose places still hold frame URIs under the link's path.
            wallpaper.reset();
            link();
            make(Kind::shared, "display:0");
            desktop->stored = shown;
        }
        EXPECT_TRUE(fs::exists(elsewhere / "LockScreen" / "display:0"));
        wallpaper->restore();
        EXPECT_EQ(desktop->stored, users);
        // The link and the folder it leads to are the user's; what Murel put there is gone.
        EXPECT_TRUE(fs::is_symlink(data));
        EXPECT_TRUE(fs::is_empty(elsewhere));
        fs::remove(data);
        fs::remove_all(elsewhere);
    }
}

TEST(LockScreenSessions, EachXScreenHasOneFramesFolderOfASafeName)
{
    const std::pair<const char*, const char*> cases[] = {{":0", "display:0"}, {":1.0", "display:1"}, {":0.00", "display:0"}, {":0.1", "display:0.1"},
        {"localhost:10.2", "displaylocalhost:10.2"}, {"/tmp/x/../:3", "display_tmp_x_.._:3"}};
    for (auto [name, folder] : cases)
        EXPECT_EQ(LockScreenWallpaper::sessionFolderName(name), folder) << name;
}

// Counts the posts that arrive once the owner of the service has let it go.
class WatchedScheduler final : public Scheduler {
public:
    explicit WatchedScheduler(Scheduler& inner) : inner_(inner) {}
    // Counts only posts and forwards every call unchanged to the inner scheduler.
    void post(std::function<void()> work) override
    {
        if (ownerGone)
            ++postsAfterwards;
        inner_.post(std::move(work));
    }
    ScheduledWork after(Duration delay, std::function<void()> work, Duration tolerance) override { return inner_.after(delay, std::move(work), tolerance); }
    MonotonicInstant now() const override { return inner_.now(); }
    bool isMainThread() const override { return inner_.isMainThread(); }

    // Atomic because posts may arrive from the background worker while the test thread sets and
    // reads these.
    std::atomic<bool> ownerGone = false;
    std::atomic<int> postsAfterwards = 0;

private:
    Scheduler& inner_;
};

TEST(LockScreenFileWork, AWriteInProgressEndsBeforeTheServiceIsGone)
{
    testing::ScopedManualScheduler scheduler;
    testing::TemporaryFolder temporary;
    WatchedScheduler watched(*scheduler);
    fs::path folder = temporary.path() / "LockScreen";
    auto desktop = std::make_shared<testing::FakeDesktopPictures>();
    auto wallpaper = std::make_shared<LockScreenWallpaper>(folder, std::make_shared<testing::FakeDefaultsSuite>(), desktop, watched);
    // Wraps the wallpaper's own background runner so each piece of work starts 200 ms late, after
    // the test has released its wallpaper.
    wallpaper->runInBackground = [queue = wallpaper->runInBackground](std::function<void()> work) {
        queue([work = std::move(work)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            work();
        });
    };
    wallpaper->show(Bytes {0x89, 'P', 'N', 'G'}, 1);
    // With the test's reference dropped while the write is pending, no post may reach the
    // scheduler afterwards.
    wallpaper.reset();
    watched.ownerGone = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(watched.postsAfterwards, 0);
    // The frame written for a show that can never finish went with it.
    EXPECT_FALSE(fs::exists(folder));
    // Running what was posted before the release still writes nothing to the desktop.
    scheduler->runUntilIdle();
    EXPECT_THAT(desktop->writes, IsEmpty());
}

}  // namespace
}  // namespace murel
