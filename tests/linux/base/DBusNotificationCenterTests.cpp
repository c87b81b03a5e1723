/*
 * Checks that posts to a notification center built on a D-Bus session bus reach observers of the
 * same name. Each test installs a GLib-backed main scheduler in SetUp and pumps the default main
 * context, because deliveries arrive on the main queue. The first test starts a private bus daemon
 * and connects two centers to it. The second points both centers at an address where no bus
 * exists: the failure is logged once, and posts still reach observers in the same process.
 */
#include "linux/base/DBusNotificationCenter.h"

#include "linux/base/GLibScheduler.h"
#include "linux/testing/SessionBusDaemon.h"
#include "support/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace murel::Linux {
namespace {

using testing::iterateMainContextUntil;

class DBusNotificationCenterTest : public ::testing::Test {
protected:
    // Installed before each test body so the centers have a main queue to deliver on. TearDown
    // drains that queue and clears the scheduler, so nothing carries over into the next test.
    void SetUp() override { installMainScheduler(std::make_shared<GLibScheduler>()); }
    void TearDown() override
    {
        // Drain deliveries still queued for observers of this test.
        iterateMainContextUntil([] { return false; }, 0.05);
        installMainScheduler(nullptr);
    }
};

TEST_F(DBusNotificationCenterTest, PostsReachEveryObserverOfTheNameOnTheBus)
{
    testing::SessionBusDaemon bus;
    // When the machine has no daemon to start, the test is skipped rather than failed.
    if (!bus.available())
        GTEST_SKIP() << "no dbus-daemon on this machine";
    DBusNotificationCenter poster(bus.address());
    DBusNotificationCenter listener(bus.address());
    ASSERT_TRUE(poster.isConnected());
    ASSERT_TRUE(listener.isConnected());

    int heard = 0;
    int heardByPoster = 0;
    int otherName = 0;
    bool onMainThread = true;
    // An observer lasts only as long as its Subscription. Resetting it, as below, stops its
    // deliveries.
    Subscription listening = listener.observe("app.test.changed", [&] {
        ++heard;
        onMainThread = onMainThread && mainScheduler().isMainThread();
    });
    Subscription posterListening = poster.observe("app.test.changed", [&] { ++heardByPoster; });
    Subscription other = listener.observe("app.test.other", [&] { ++otherName; });

    poster.post("app.test.changed");
    ASSERT_TRUE(iterateMainContextUntil([&] { return heard == 1 && heardByPoster == 1; }));
    // Once the expected deliveries have arrived, a further 0.1 s of pumping gives a duplicate
    // delivery time to arrive and push a count past 1.
    iterateMainContextUntil([] { return false; }, 0.1);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(heardByPoster, 1);  // a process hears its own posts
    EXPECT_EQ(otherName, 0);
    EXPECT_TRUE(onMainThread);

    // With the listener unsubscribed, the poster's own observer still counts the second post,
    // which proves the post went out. heard must therefore stay at 1.
    listening.reset();
    poster.post("app.test.changed");
    ASSERT_TRUE(iterateMainContextUntil([&] { return heardByPoster == 2; }));
    iterateMainContextUntil([] { return false; }, 0.1);
    EXPECT_EQ(heard, 1);
}

TEST_F(DBusNotificationCenterTest, WithoutABusItLogsOnceAndDeliversWithinTheProcess)
{
    LogStore::shared().clear();
    DBusNotificationCenter center("unix:path=/nonexistent/murel-test-bus");
    // Both centers fail at the same address, yet only one entry in the Notifications category is
    // expected. The failure is told once, not once per center.
    DBusNotificationCenter second("unix:path=/nonexistent/murel-test-bus");
    EXPECT_FALSE(center.isConnected());
    auto entries = LogStore::shared().entries();
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const LogEntry& entry) { return entry.category == "Notifications"; }), 1);

    int heard = 0;
    int other = 0;
    Subscription listening = center.observe("app.test.changed", [&] { ++heard; });
    Subscription otherListening = center.observe("app.test.other", [&] { ++other; });
    center.post("app.test.changed");
    EXPECT_EQ(heard, 0);  // delivered on the main queue, not inside post
    ASSERT_TRUE(iterateMainContextUntil([&] { return heard == 1; }));

    listening.reset();
    center.post("app.test.changed");
    // A short pump gives a stray delivery to the ended subscription, or to the other name, time to
    // show before the counts are checked.
    iterateMainContextUntil([] { return false; }, 0.05);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(other, 0);
}

}  // namespace
}  // namespace murel::Linux
