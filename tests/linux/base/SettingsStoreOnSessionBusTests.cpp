/*
 * Checks, over a private session bus, that a wallpaper written by one SettingsStore reaches
 * another store on the same suite file through a DBusNotificationCenter notification. The test is
 * skipped when no dbus-daemon can be started. Otherwise it installs a GLibScheduler as the main
 * scheduler and spins the main context to let the notification arrive.
 */
#include "settings/SettingsStore.h"

#include "fakes/TemporaryFolder.h"
#include "linux/base/DBusNotificationCenter.h"
#include "linux/base/GLibScheduler.h"
#include "linux/base/JsonFileDefaultsSuite.h"
#include "linux/testing/SessionBusDaemon.h"

#include <gtest/gtest.h>

namespace murel::Linux {
namespace {

using testing::iterateMainContextUntil;

// Two stores as two processes would hold them: each with its own handle on the suite file and
// its own connection to a real session bus.
TEST(SettingsStoreOnSessionBus, ChangeWrittenByOneStoreIsSeenByTheOtherAfterTheNotification)
{
    testing::SessionBusDaemon bus;
    if (!bus.available())
        GTEST_SKIP() << "no dbus-daemon on this machine";
    installMainScheduler(std::make_shared<GLibScheduler>());
    {
        testing::TemporaryFolder folder;
        auto writerCenter = std::make_shared<DBusNotificationCenter>(bus.address());
        auto readerCenter = std::make_shared<DBusNotificationCenter>(bus.address());
        ASSERT_TRUE(writerCenter->isConnected());
        SettingsStore writer(JsonFileDefaultsSuite::open("group.test", folder.path()), true, writerCenter);
        SettingsStore reader(JsonFileDefaultsSuite::open("group.test", folder.path()), true, readerCenter);
        int readerExternalChanges = 0;
        int writerExternalChanges = 0;
        reader.onExternalChange = [&] { ++readerExternalChanges; };
        writer.onExternalChange = [&] { ++writerExternalChanges; };

        WallpaperSettings wallpaper;
        wallpaper.shaderID = "prism/dusk";
        wallpaper.speed = 1.5;
        writer.setWallpaper(wallpaper);
        // The reader still holds its old value right after the write, so the change can only reach
        // it by way of the notification.
        EXPECT_NE(reader.wallpaper(), wallpaper);

        ASSERT_TRUE(iterateMainContextUntil([&] { return reader.wallpaper() == wallpaper; }));
        // A further 0.2 seconds gives any duplicate notification time to arrive before the counts
        // are checked.
        iterateMainContextUntil([] { return false; }, 0.2);
        EXPECT_EQ(readerExternalChanges, 1);
        EXPECT_EQ(writerExternalChanges, 0);  // its own notification reads back what it wrote
        // Only the wallpaper was set, so the file must hold no screensaver object.
        EXPECT_EQ(JsonFileDefaultsSuite::open("group.test", folder.path())->object(SettingsStore::screensaverKey), std::nullopt);
    }
    // The stores and centers end with the block above; this spin dispatches the work they left
    // while the scheduler is still installed.
    iterateMainContextUntil([] { return false; }, 0.05);
    installMainScheduler(nullptr);
}

}  // namespace
}  // namespace murel::Linux
