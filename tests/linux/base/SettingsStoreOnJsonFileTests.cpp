/*
 * Exercises SettingsStore on top of JsonFileDefaultsSuite: an edit that cannot be saved for a
 * while, a large settings file, and a running store that must notice edits made to its file from
 * outside. The first two tests drive time by hand through a manual scheduler. The fixture instead
 * installs a real GLibScheduler as the main scheduler and spins GLib's main context until a
 * condition holds or a timeout passes. A fake notification center records each post, so tests can
 * count how often other processes are told.
 */
#include "settings/SettingsStore.h"

#include "fakes/FakeDistributedNotificationCenter.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TemporaryFolder.h"
#include "linux/base/GLibScheduler.h"
#include "linux/base/JsonFileDefaultsSuite.h"
#include "linux/testing/SessionBusDaemon.h"
#include "support/Logger.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sys/stat.h>

namespace murel::Linux {
namespace {

// A suite file that cannot be written for a while: the edit must survive and land later.
TEST(SettingsStoreOnJsonFile, AnEditTheSuiteCannotTakeIsKeptAndSavedOnceItCan)
{
    testing::ScopedManualScheduler scheduler;
    testing::TemporaryFolder folder;
    auto center = std::make_shared<testing::FakeDistributedNotificationCenter>();
    auto suite = JsonFileDefaultsSuite::open("group.test", folder.path());
    // The suite already holds a wallpaper, so the edit below replaces an existing stored value
    // rather than filling an empty one.
    suite->set(SettingsStore::wallpaperKey, DefaultsValue(bytesOf(R"({"shaderID":"old"})")));
    SettingsStore store(suite, true, center, *scheduler);
    int observed = 0;
    Subscription subscription = store.observeWallpaper([&](const WallpaperSettings&) { ++observed; });

    // Removing the lock file and putting a directory of the same name in its place is how the test
    // keeps the suite from being written.
    const auto lock = folder.path() / "group.test.json.lock";
    std::filesystem::remove(lock);
    std::filesystem::create_directory(lock);
    WallpaperSettings edit;
    edit.shaderID = "edit";
    store.setWallpaper(edit);
    // One tick later the edit is live in memory and observed once, yet nothing is posted because
    // nothing reached the file.
    scheduler->advance(Duration(1));
    EXPECT_EQ(store.wallpaper(), edit);
    EXPECT_EQ(observed, 1);
    EXPECT_TRUE(center->posted().empty());

    // With the lock path clear again, flush makes the store try the save once more, and
    // runUntilIdle drains whatever that scheduled.
    std::filesystem::remove(lock);
    store.flush();
    scheduler->runUntilIdle();
    // A second suite opened on the same folder reads from disk, so this proves the edit was
    // written rather than only held in memory.
    auto stored = JsonFileDefaultsSuite::open("group.test", folder.path())->data(SettingsStore::wallpaperKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(WallpaperSettings::decodeData(textOf(*stored)), edit);
    EXPECT_EQ(store.wallpaper(), edit);
    // Still one observation, because the late save must not report the same edit again; the single
    // post to other processes comes only now that the file changed.
    EXPECT_EQ(observed, 1);
    EXPECT_EQ(center->posted().size(), 1u);
}

// A settings file whose one value holds a long array of empty objects once took seconds to read.
TEST(SettingsStoreOnJsonFile, ALargeSettingsFileReadsWhole)
{
    testing::ScopedManualScheduler scheduler;
    testing::TemporaryFolder folder;
    // Reading must finish and leave the store with an enabled wallpaper and the default
    // screensaver.
    std::filesystem::copy_file(std::filesystem::path(MUREL_SOURCE_DIRECTORY) / "tests/linux/base/fixtures/settings-files/suite-one-value-of-64000-empty-objects-188KB.json",
        folder.path() / "group.test.json");
    SettingsStore store(JsonFileDefaultsSuite::open("group.test", folder.path()), false, nullptr, *scheduler);
    EXPECT_TRUE(store.wallpaper().isEnabled);
    EXPECT_EQ(store.screensaver(), ScreensaverSettings::defaultValue());
}

// A running store on the real suite file and GLib's main loop, edited from outside as a person
// with a text editor would: nothing announces the edit.
class SettingsStoreOnEditedFile : public ::testing::Test {
protected:
    // The store in startStore is built without a scheduler argument, so the main scheduler must be
    // installed before any test starts one.
    void SetUp() override { installMainScheduler(scheduler); }
    void TearDown() override
    {
        // The store is destroyed first and the main context spun briefly, so work it left queued
        // is dispatched while the scheduler is still installed.
        store.reset();
        settle(0.05);
        installMainScheduler(nullptr);
    }

    void startStore(const std::filesystem::path& in)
    {
        suite = JsonFileDefaultsSuite::open("group.test", in);
        store = std::make_unique<SettingsStore>(suite, true, center);
        // The subscription is a member so it lives as long as the store; wallpaperChanges counts
        // each change delivered to the observer.
        subscription = store->observeWallpaper([this](const WallpaperSettings&) { ++wallpaperChanges; });
    }
    static std::string fileText(const nlohmann::json& wallpaper)
    {
        // Lays the file out as the suite stores it: the wallpaper object under its key, wrapped
        // under "json", indented four spaces as a person would edit it.
        return nlohmann::json {{SettingsStore::wallpaperKey, {{"json", wallpaper}}}}.dump(4);
    }
    // Writes the file in place, as some editors save.
    void rewrite(const std::string& text) const { std::ofstream(suite->file(), std::ios::trunc) << text; }
    // Writes a new file beside it and renames it over the suite file, as most editors save.
    void replaceByRename(const std::string& text) const
    {
        auto saved = suite->file();
        saved += ".saving";
        std::ofstream(saved) << text;
        std::filesystem::rename(saved, suite->file());
    }
    // Returns whether done became true before the given number of seconds ran out.
    static bool within(double seconds, const std::function<bool()>& done) { return testing::iterateMainContextUntil(done, seconds); }
    static void settle(double seconds) { testing::iterateMainContextUntil([] { return false; }, seconds); }
    size_t posts() const { return center->posted().size(); }

    std::shared_ptr<GLibScheduler> scheduler = std::make_shared<GLibScheduler>();
    testing::TemporaryFolder folder;
    std::shared_ptr<testing::FakeDistributedNotificationCenter> center = std::make_shared<testing::FakeDistributedNotificationCenter>();
    std::shared_ptr<JsonFileDefaultsSuite> suite;
    std::unique_ptr<SettingsStore> store;
    Subscription subscription;
    int wallpaperChanges = 0;
};

TEST_F(SettingsStoreOnEditedFile, AnEditReachesTheRunningStoreWhicheverWayItIsSaved)
{
    startStore(folder.path());
    struct Case {
        const char* name;
        std::function<void(const std::string&)> save;
        const char* shaderID;
    };
    const Case cases[] = {
        {"rewritten in place", [this](const std::string& text) { rewrite(text); }, "aurora-veil"},
        {"replaced by rename", [this](const std::string& text) { replaceByRename(text); }, "ripple-grid"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        int changesBefore = wallpaperChanges;
        size_t postsBefore = posts();
        test.save(fileText({{"isEnabled", true}, {"shaderID", test.shaderID}}));
        // The two-second poll allows for the watch's delay; settle then gives any duplicate change
        // or post time to arrive, so the exact counts below catch it.
        EXPECT_TRUE(within(2, [&] { return store->wallpaper().shaderID == test.shaderID; }));
        EXPECT_TRUE(store->wallpaper().isEnabled);
        settle(0.5);
        EXPECT_EQ(wallpaperChanges, changesBefore + 1);
        EXPECT_EQ(posts(), postsBefore + 1) << "the other processes are told";
    }
}

TEST_F(SettingsStoreOnEditedFile, AHalfWrittenFileIsNeitherAppliedNorWrittenOver)
{
    startStore(folder.path());
    replaceByRename(fileText({{"isEnabled", true}, {"shaderID", "aurora-veil"}}));
    ASSERT_TRUE(within(2, [&] { return store->wallpaper().isEnabled; }));

    const std::string whole = fileText({{"isEnabled", false}, {"shaderID", "ripple-grid"}});
    // Half the text is not valid JSON, so the store must keep the values it last read.
    const std::string half = whole.substr(0, whole.size() / 2);
    rewrite(half);
    settle(1);
    EXPECT_TRUE(store->wallpaper().isEnabled);
    EXPECT_EQ(store->wallpaper().shaderID, "aurora-veil");
    // Flushing must not write the store's copy over a file still being edited: the half text stays
    // on disk byte for byte.
    store->flush();
    std::ifstream stream(suite->file());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), {}), half);

    // Finishing the write is picked up like any other edit.
    rewrite(whole);
    EXPECT_TRUE(within(2, [&] { return store->wallpaper().shaderID == "ripple-grid"; }));
    EXPECT_FALSE(store->wallpaper().isEnabled);
}

TEST_F(SettingsStoreOnEditedFile, ANamedPipeAtThePathKeepsTheLastGoodSettings)
{
    startStore(folder.path());
    replaceByRename(fileText({{"isEnabled", true}, {"shaderID", "aurora-veil"}}));
    ASSERT_TRUE(within(2, [&] { return store->wallpaper().isEnabled; }));

    LogStore::shared().clear();
    const auto pipe = folder.path() / "pipe";
    // mkfifo makes a named pipe, and renaming it over the suite file puts a non-regular file at
    // the path; reading it must not hang the store.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::rename(pipe, suite->file());
    settle(1);
    EXPECT_TRUE(store->wallpaper().isEnabled);
    EXPECT_EQ(store->wallpaper().shaderID, "aurora-veil");
    // The warning must be logged exactly once, however often the store looks at the path while the
    // pipe sits there.
    size_t told = 0;
    for (const LogEntry& entry : LogStore::shared().entries())
        told += entry.message == "settings file " + suite->file().string() + " is a named pipe, not a regular file; using the last good settings or the defaults until it is fixed";
    EXPECT_EQ(told, 1u);

    replaceByRename(fileText({{"isEnabled", true}, {"shaderID", "ripple-grid"}}));
    EXPECT_TRUE(within(2, [&] { return store->wallpaper().shaderID == "ripple-grid"; }));
}

TEST_F(SettingsStoreOnEditedFile, TheStoresOwnWriteIsAnnouncedOnce)
{
    startStore(folder.path());
    // Each flush writes a different value and posts once; the store noticing its own write on the
    // file must not add a third post.
    for (const char* shaderID : {"aurora-veil", "ripple-grid"}) {
        WallpaperSettings wallpaper;
        wallpaper.shaderID = shaderID;
        store->setWallpaper(wallpaper);
        store->flush();
    }
    settle(1);
    EXPECT_EQ(posts(), 2u);
    EXPECT_EQ(store->wallpaper().shaderID, "ripple-grid");
}

TEST_F(SettingsStoreOnEditedFile, ASettingsFolderMadeOrMadeAgainWhileTheStoreRunsIsWatched)
{
    const auto settingsFolder = folder.path() / "config" / "murel";
    startStore(settingsFolder);
    for (bool isEnabled : {true, false}) {
        SCOPED_TRACE(isEnabled ? "made" : "made again");
        // Removing the whole tree and pausing lets the store lose the folders it watched before
        // they and the file are made again.
        std::filesystem::remove_all(folder.path() / "config");
        settle(0.3);
        std::filesystem::create_directories(settingsFolder);
        replaceByRename(fileText({{"isEnabled", isEnabled}}));
        // Three seconds allow the watch to follow each new folder down to the file.
        EXPECT_TRUE(within(3, [&] { return store->wallpaper().isEnabled == isEnabled; }));
    }
}

}  // namespace
}  // namespace murel::Linux
