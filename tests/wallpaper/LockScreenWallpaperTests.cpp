#include "wallpaper/LockScreenWallpaper.h"

#include "fakes/FakeDefaultsSuite.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace murel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// A desktop of its own per test, a real folder, and background work the test runs itself.
struct LockScreenTest : ::testing::Test {
    LockScreenTest()
    {
        LogStore::shared().clear();
        sea = temporary.write("Pictures/Sea.jpg", "sea");
        hill = temporary.write("Pictures/Hill.jpg", "hill");
        folder = temporary.path() / "data" / "murel" / "LockScreen";
        LockScreenWallpaper::Desktop desktop {
            [this](std::uint32_t id) -> std::optional<fs::path> {
                auto found = shown.find(id);
                return found == shown.end() ? std::nullopt : std::optional(found->second);
            },
            [this](const fs::path& file, std::uint32_t id) {
                if (setFails)
                    throw std::runtime_error("no desktop");
                shown[id] = file;
                sets.push_back({id, file});
            },
            [this] { return referenced; },
        };
        wallpaper = std::make_shared<LockScreenWallpaper>(folder, defaults, desktop, *scheduler);
        wallpaper->runInBackground = [this](std::function<void()> work) { background.push_back(std::move(work)); };
    }

    // Lets the show run to its end, background work included.
    LockScreenWallpaper::ShowResult runShow(Bytes png, std::uint32_t id)
    {
        std::optional<LockScreenWallpaper::ShowResult> done;
        wallpaper->show(std::move(png), id, [&](LockScreenWallpaper::ShowResult result) { done = result; });
        while (!done) {
            scheduler->runUntilIdle();
            auto work = std::move(background);
            background.clear();
            for (auto& piece : work)
                piece();
            scheduler->runUntilIdle();
            if (work.empty() && !done) {
                ADD_FAILURE() << "show never finished";
                return LockScreenWallpaper::ShowResult::failed;
            }
        }
        return *done;
    }
    size_t loggedCount(const std::string& message) const
    {
        auto entries = LogStore::shared().entries();
        return std::count_if(entries.begin(), entries.end(), [&](const LogEntry& entry) { return entry.message == message; });
    }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string contents(const fs::path& path) const
    {
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    std::map<std::string, std::string> record() const
    {
        std::map<std::string, std::string> result;
        if (auto value = defaults->object(LockScreenWallpaper::originalsKey))
            for (const auto& [key, path] : *value->dictionaryValue())
                result.emplace(key, *path.stringValue());
        return result;
    }
    bool logged(const std::string& message) const
    {
        auto entries = LogStore::shared().entries();
        return std::any_of(entries.begin(), entries.end(), [&](const LogEntry& entry) { return entry.message == message; });
    }
    void write(const std::string& name, const std::string& text) { temporary.write(fs::relative(folder / name, temporary.path()), text); }

    testing::ScopedManualScheduler scheduler;
    testing::TemporaryFolder temporary;
    std::shared_ptr<testing::FakeDefaultsSuite> defaults = std::make_shared<testing::FakeDefaultsSuite>();
    fs::path sea, hill, folder;
    std::map<std::uint32_t, fs::path> shown;
    std::vector<std::pair<std::uint32_t, fs::path>> sets;
    std::optional<std::set<std::string>> referenced = std::set<std::string> {};
    bool setFails = false;
    std::vector<std::function<void()>> background;
    std::shared_ptr<LockScreenWallpaper> wallpaper;
    const Bytes png {0x89, 'P', 'N', 'G'};
};

TEST_F(LockScreenTest, ShowRecordsTheUsersPictureOnceAndPrunesOlderOnes)
{
    shown[5] = sea;
    runShow(png, 5);
    auto first = files();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(std::regex_match(first[0], std::regex("5-[0-9A-F]{8}\\.png")));
    EXPECT_EQ(shown[5], folder / first[0]);
    EXPECT_EQ(record(), (std::map<std::string, std::string> {{"5", sea.string()}}));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder.parent_path().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    runShow(png, 5);
    auto second = files();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0], first[0]);
    EXPECT_EQ(record(), (std::map<std::string, std::string> {{"5", sea.string()}}));

    // A picture another workspace still shows is kept.
    referenced = std::set<std::string> {(folder / second[0]).string()};
    runShow(png, 5);
    EXPECT_EQ(files().size(), 2u);
}

TEST_F(LockScreenTest, PruningTouchesOnlyThatDisplaysPictures)
{
    write("12-0000ABCD.png", "twelve");
    write("notes.txt", "notes");
    write("5-XYZ.png", "odd");
    runShow(png, 1);
    runShow(png, 1);
    auto names = files();
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& name) { return name.starts_with("1-"); }), 1);
    EXPECT_TRUE(fs::exists(folder / "12-0000ABCD.png"));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    EXPECT_TRUE(fs::exists(folder / "5-XYZ.png"));
    EXPECT_TRUE(record().empty());
}

TEST_F(LockScreenTest, RestoreDuringTheWriteDiscardsThePicture)
{
    shown[5] = sea;
    std::optional<LockScreenWallpaper::ShowResult> done;
    wallpaper->show(png, 5, [&](LockScreenWallpaper::ShowResult result) { done = result; });
    wallpaper->restore();
    for (auto& work : std::exchange(background, {}))
        work();
    scheduler->runUntilIdle();
    EXPECT_EQ(done, LockScreenWallpaper::ShowResult::failed);
    EXPECT_TRUE(sets.empty());
    EXPECT_TRUE(record().empty());
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(LockScreenTest, AUsersPictureThatCannotBeRecordedIsNeverReplaced)
{
    using Result = LockScreenWallpaper::ShowResult;
    const std::string message = "could not record the desktop picture of display 5, leaving it in place and trying again later";
    shown[5] = sea;
    defaults->failWrites(true);
    EXPECT_EQ(runShow(png, 5), Result::originalNotRecorded);
    EXPECT_EQ(runShow(png, 5), Result::originalNotRecorded);
    EXPECT_TRUE(sets.empty());
    EXPECT_TRUE(record().empty());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(loggedCount(message), 1u);

    // Nothing to record: a display without a picture, or one that shows ours already.
    EXPECT_EQ(runShow(png, 6), Result::shown);
    EXPECT_EQ(runShow(png, 6), Result::shown);

    defaults->failWrites(false);
    EXPECT_EQ(runShow(png, 5), Result::shown);
    EXPECT_EQ(record(), (std::map<std::string, std::string> {{"5", sea.string()}}));
    EXPECT_EQ(shown[5].parent_path(), folder);

    // A later failure is worth a line again.
    shown[5] = hill;
    defaults->failWrites(true);
    EXPECT_EQ(runShow(png, 5), Result::originalNotRecorded);
    EXPECT_EQ(shown[5], hill);
    EXPECT_EQ(loggedCount(message), 2u);
}

TEST_F(LockScreenTest, SetFailureKeepsTheFileAndLogs)
{
    shown[5] = sea;
    setFails = true;
    EXPECT_EQ(runShow(png, 5), LockScreenWallpaper::ShowResult::failed);
    EXPECT_EQ(files().size(), 1u);
    EXPECT_TRUE(logged("could not set lock screen picture: no desktop"));
}

TEST_F(LockScreenTest, RestoreSetsRecordedPicturesBackOnlyOverOurs)
{
    shown[5] = sea;
    shown[6] = hill;
    runShow(png, 5);
    runShow(png, 6);
    shown[6] = temporary.write("Pictures/Chosen.jpg", "chosen");
    sets.clear();
    wallpaper->restore();
    EXPECT_THAT(sets, ElementsAre(std::pair<std::uint32_t, fs::path>(5, sea)));
    EXPECT_EQ(shown[6], temporary.path() / "Pictures/Chosen.jpg");
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(wallpaper->restores(), 1);
}

TEST_F(LockScreenTest, ADisplayWithoutAPictureGetsNoPictureBack)
{
    // An entry of an earlier session must not win over the display's later "no picture".
    defaults->set(LockScreenWallpaper::originalsKey, DefaultsValue::Dictionary {{"5", sea.string()}, {"6", hill.string()}});
    shown[5] = fs::path();
    runShow(png, 5);
    EXPECT_EQ(record(), (std::map<std::string, std::string> {{"5", ""}, {"6", hill.string()}}));
    // A later show over our own picture keeps the entry.
    runShow(png, 5);
    EXPECT_EQ(record().at("5"), "");

    sets.clear();
    wallpaper->restore();
    EXPECT_THAT(sets, ElementsAre(std::pair<std::uint32_t, fs::path>(5, fs::path())));
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(LockScreenTest, RestoreDoesNotSetARecordedPictureThatIsGone)
{
    shown[5] = sea;
    runShow(png, 5);
    fs::remove(sea);
    sets.clear();
    wallpaper->restore();
    EXPECT_TRUE(sets.empty());
}

TEST_F(LockScreenTest, RestoreRepairsPicturesOtherWorkspacesShow)
{
    defaults->set(LockScreenWallpaper::originalsKey,
        DefaultsValue::Dictionary {{"5", sea.string()}, {"7", (temporary.path() / "gone.jpg").string()}});
    for (const char* name : {"5-00000001.png", "7-00000002.png", "5-00000003.png"})
        write(name, "old");
    write("notes.txt", "notes");

    struct Case {
        const char* name;
        std::optional<std::set<std::string>> referenced;
        // Names that then hold a copy of Sea.jpg.
        std::vector<std::string> copies;
        std::string message;
    };
    const Case cases[] = {
        {"two referenced, display 7 from the fallback", std::set<std::string> {(folder / "5-00000001.png").string(), (folder / "7-00000002.png").string(), "/elsewhere/5-00000003.png"},
            {"5-00000001.png", "7-00000002.png"}, "restored 2 of 2 pictures other workspaces still show"},
        {"unreadable store: every picture counts", std::nullopt, {"5-00000001.png", "5-00000003.png", "7-00000002.png"},
            "restored 3 of 3 pictures other workspaces still show"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LogStore::shared().clear();
        for (const char* name : {"5-00000001.png", "7-00000002.png", "5-00000003.png"}) {
            fs::remove(folder / name);
            write(name, "old");
        }
        referenced = testCase.referenced;
        wallpaper->restore();
        std::vector<std::string> expected = testCase.copies;
        expected.push_back("notes.txt");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files(), expected);
        for (const std::string& name : testCase.copies)
            EXPECT_EQ(contents(folder / name), "sea");
        EXPECT_TRUE(logged(testCase.message));
    }
}

TEST_F(LockScreenTest, RestoreWithoutUsableRecordKeepsReferencedPictures)
{
    write("5-00000001.png", "ours");
    write("5-00000002.png", "ours");
    referenced = std::set<std::string> {(folder / "5-00000001.png").string()};
    wallpaper->restore();
    EXPECT_EQ(files(), (std::vector<std::string> {"5-00000001.png"}));
    EXPECT_EQ(contents(folder / "5-00000001.png"), "ours");
    EXPECT_TRUE(logged("restored 0 of 1 pictures other workspaces still show"));

    LogStore::shared().clear();
    referenced = std::set<std::string> {};
    wallpaper->restore();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(logged("restored 0 of 0 pictures other workspaces still show"));
}

TEST_F(LockScreenTest, RestoreNeverDeletesAFolderRecursively)
{
    fs::create_directories(folder / "5-00000001.png");
    write("5-00000001.png/inside", "kept");
    referenced = std::set<std::string> {};
    wallpaper->restore();
    EXPECT_TRUE(fs::exists(folder / "5-00000001.png" / "inside"));
}

TEST_F(LockScreenTest, RestoreCopiesNeverFollowALinkOrOverwrite)
{
    defaults->set(LockScreenWallpaper::originalsKey, DefaultsValue::Dictionary {{"5", sea.string()}});
    write("5-00000001.png", "ours");
    referenced = std::set<std::string> {(folder / "5-00000001.png").string()};
    fs::path target = temporary.write("victim", "victim");
    wallpaper->restore();
    EXPECT_EQ(contents(folder / "5-00000001.png"), "sea");
    // A link put in place of a picture is never written through, and a linked source is refused.
    fs::remove(folder / "5-00000001.png");
    fs::create_symlink(target, folder / "5-00000001.png");
    EXPECT_THROW(LockScreenFolder(folder).copyIn(sea, "5-00000001.png"), std::system_error);
    EXPECT_EQ(contents(target), "victim");
    fs::path link = temporary.path() / "link.jpg";
    fs::create_symlink(sea, link);
    EXPECT_THROW(LockScreenFolder(folder).copyIn(link, "5-00000009.png"), std::system_error);
}

TEST_F(LockScreenTest, AFolderThatIsALinkIsNeverWrittenOrDeleted)
{
    fs::path elsewhere = temporary.path() / "elsewhere";
    fs::create_directories(elsewhere);
    temporary.write("elsewhere/5-00000001.png", "theirs");
    fs::create_directories(folder.parent_path());
    fs::create_directory_symlink(elsewhere, folder);
    defaults->set(LockScreenWallpaper::originalsKey, DefaultsValue::Dictionary {{"5", sea.string()}});
    shown[5] = elsewhere / "5-00000001.png";

    runShow(png, 5);
    EXPECT_TRUE(logged("lock screen folder is a symbolic link, not writing"));
    EXPECT_THAT(sets, IsEmpty());

    wallpaper->restore();
    EXPECT_THAT(sets, ElementsAre(std::pair<std::uint32_t, fs::path>(5, sea)));
    EXPECT_TRUE(logged("lock screen folder is a symbolic link, not deleting"));
    EXPECT_EQ(contents(elsewhere / "5-00000001.png"), "theirs");
}

TEST_F(LockScreenTest, RecordReadingAndMayShowOurPicture)
{
    EXPECT_FALSE(wallpaper->mayShowOurPicture());
    write("notes.txt", "notes");
    EXPECT_FALSE(wallpaper->mayShowOurPicture());
    referenced = std::set<std::string> {(folder / "anything.jpg").string()};
    EXPECT_TRUE(wallpaper->mayShowOurPicture());
    referenced = std::nullopt;
    write("3-ABCDEF01.png", "ours");
    EXPECT_TRUE(wallpaper->mayShowOurPicture());

    // A key that is no number is skipped; a value that is no string empties the record.
    shown[5] = folder / "3-ABCDEF01.png";
    defaults->set(LockScreenWallpaper::originalsKey, DefaultsValue::Dictionary {{"five", sea.string()}, {"5", hill.string()}});
    wallpaper->restore();
    EXPECT_THAT(sets, ElementsAre(std::pair<std::uint32_t, fs::path>(5, hill)));
    sets.clear();
    shown[5] = folder / "3-ABCDEF01.png";
    defaults->set(LockScreenWallpaper::originalsKey, DefaultsValue::Dictionary {{"5", hill.string()}, {"6", DefaultsValue(std::int64_t(1))}});
    wallpaper->restore();
    EXPECT_THAT(sets, IsEmpty());
}

}  // namespace
}  // namespace murel
