/*
 * Checks SaverActivity in two ways. Its pure decisions, runsLight and keepsThumbnailOnStop, are
 * checked against truth tables. Its notification-driven state is checked with a fake distributed
 * notification center, and a manual scheduler is drained with runUntilIdle after posts. The
 * activity listens for the names "start" and "stop", and the tests replace onChange and now so
 * they can count reported changes and choose the timestamp of each stop.
 */
#include "saver/SaverActivity.h"

#include "fakes/FakeDistributedNotificationCenter.h"
#include "fakes/ManualScheduler.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

TEST(SaverActivity, RunsLightTable)
{
    struct Case {
        bool isPreview, hostShowsThumbnails, saverRunning, shieldShowing, settingsOpen, light;
    };
    // Columns run isPreview, hostShowsThumbnails, saverRunning, shieldShowing, settingsOpen,
    // expected. A preview is light even with the saver running and the shield up. A non-preview
    // case is light only with thumbnails shown, settings open, no running saver and no shield:
    // flipping any one of those in rows three to seven turns it off.
    const Case cases[] = {
        {true, false, true, true, false, true},
        {true, true, false, false, true, true},
        {false, true, false, false, true, true},
        {false, true, true, false, true, false},
        {false, true, false, true, true, false},
        {false, false, false, false, true, false},
        {false, true, false, false, false, false},
        {false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.isPreview << c.hostShowsThumbnails << c.saverRunning << c.shieldShowing << c.settingsOpen);
        EXPECT_EQ(SaverActivity::runsLight({
                      .isPreview = c.isPreview,
                      .hostShowsThumbnails = c.hostShowsThumbnails,
                      .saverRunning = c.saverRunning,
                      .shieldShowing = c.shieldShowing,
                      .settingsOpen = c.settingsOpen,
                  }),
            c.light);
    }
}

TEST(SaverActivity, KeepsThumbnailOnStopTable)
{
    struct Case {
        bool runsLight, settingsOpen;
        std::optional<double> since;
        bool keeps;
    };
    // The since values show the keep window is from 0 inclusive to 2 exclusive: 0 and 1.999 keep,
    // 2.0 and -0.5 do not. A missing since, a heavy run, or closed settings each give false even
    // inside the window.
    const Case cases[] = {
        {true, true, 0.0, true},
        {true, true, 1.999, true},
        {true, true, 2.0, false},
        {true, true, -0.5, false},
        {true, true, std::nullopt, false},
        {false, true, 1.0, false},
        {true, false, 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.runsLight << c.settingsOpen << c.since.value_or(-99));
        EXPECT_EQ(SaverActivity::keepsThumbnailOnStop(c.runsLight, c.settingsOpen, c.since), c.keeps);
    }
}

TEST(SaverActivity, FollowsRunsAndIgnoresRepeats)
{
    testing::ScopedManualScheduler scheduler;
    auto center = std::make_shared<testing::FakeDistributedNotificationCenter>();
    SaverActivity activity(center, "start", "stop");
    int changes = 0;
    double clock = 100;
    activity.onChange = [&] { ++changes; };
    activity.now = [&] { return Date {clock}; };

    // A stop before any start is no change and records no end time.
    center->post("stop");
    scheduler->runUntilIdle();
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(activity.lastRunEnded());

    // Two starts, one from another process and one local, produce a single change, so a repeated
    // running state is not reported twice.
    center->otherProcess()->post("start");
    center->post("start");
    scheduler->runUntilIdle();
    EXPECT_TRUE(activity.isRunning());
    EXPECT_EQ(changes, 1);

    clock = 150;
    center->post("stop");
    scheduler->runUntilIdle();
    EXPECT_FALSE(activity.isRunning());
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(activity.lastRunEnded(), Date {150});

    // A second stop while already stopped neither counts a change nor moves the end time off 150.
    clock = 200;
    center->post("stop");
    scheduler->runUntilIdle();
    EXPECT_EQ(activity.lastRunEnded(), Date {150});
    EXPECT_EQ(changes, 2);
}

TEST(SaverActivity, ReleasedActivityHearsNothing)
{
    testing::ScopedManualScheduler scheduler;
    auto center = std::make_shared<testing::FakeDistributedNotificationCenter>();
    int changes = 0;
    {
        SaverActivity activity(center, "start", "stop");
        activity.onChange = [&] { ++changes; };
        // The post is queued while the activity exists but is only delivered after it is
        // destroyed, so nothing may be heard.
        center->post("start");
    }
    scheduler->runUntilIdle();
    EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace murel
