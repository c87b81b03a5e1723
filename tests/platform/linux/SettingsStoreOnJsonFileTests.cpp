/*
 * Makes a JSON defaults suite unwritable by putting a directory where its lock file goes, then
 * edits the wallpaper through SettingsStore. While the lock is blocked, the store keeps the edit
 * in memory, tells its observer once and posts nothing to other processes. Once the lock is gone,
 * flush and the scheduler write it. Reopening the suite from disk proves the edit landed, with one
 * cross-process notice and no second observer call.
 */
#include "settings/SettingsStore.h"

#include "fakes/FakeDistributedNotificationCenter.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TemporaryFolder.h"
#include "platform/linux/JsonFileDefaultsSuite.h"

#include <gtest/gtest.h>

namespace murel::Linux {
namespace {

// A suite file that cannot be written for a while: the edit must survive and land later.
TEST(SettingsStoreOnJsonFile, AnEditTheSuiteCannotTakeIsKeptAndSavedOnceItCan)
{
    testing::ScopedManualScheduler scheduler;
    testing::TemporaryFolder folder;
    auto center = std::make_shared<testing::FakeDistributedNotificationCenter>();
    auto suite = JsonFileDefaultsSuite::open("group.test", folder.path());
    // The suite is seeded with a different wallpaper, so the edit is a real change.
    suite->set(SettingsStore::wallpaperKey, DefaultsValue(bytesOf(R"({"shaderID":"old"})")));
    SettingsStore store(suite, true, center, *scheduler);
    int observed = 0;
    Subscription subscription = store.observeWallpaper([&](const WallpaperSettings&) { ++observed; });

    const auto lock = folder.path() / "group.test.json.lock";
    std::filesystem::remove(lock);
    // A directory at the lock path blocks taking the lock.
    std::filesystem::create_directory(lock);
    WallpaperSettings edit;
    edit.shaderID = "edit";
    store.setWallpaper(edit);
    scheduler->advance(Duration(1));
    EXPECT_EQ(store.wallpaper(), edit);
    EXPECT_EQ(observed, 1);
    EXPECT_TRUE(center->posted().empty());

    std::filesystem::remove(lock);
    store.flush();
    scheduler->runUntilIdle();
    // A freshly opened suite reads the file itself, not the store's memory.
    auto stored = JsonFileDefaultsSuite::open("group.test", folder.path())->data(SettingsStore::wallpaperKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(WallpaperSettings::decodeData(textOf(*stored)), edit);
    EXPECT_EQ(store.wallpaper(), edit);
    EXPECT_EQ(observed, 1);
    EXPECT_EQ(center->posted().size(), 1u);
}

}  // namespace
}  // namespace murel::Linux
