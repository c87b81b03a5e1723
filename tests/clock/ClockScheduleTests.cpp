/*
 * Checks the clock's update schedule: the next date is the first whole multiple of the interval
 * strictly after a given date, and a list of entries starts at the start date itself.
 */
#include "clock/ClockSchedule.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

TEST(ClockSchedule, NextDateIsTheFollowingWholeInterval)
{
    struct Case {
        double interval;
        double after;
        double next;
    };
    // A date that is already a whole multiple moves on to the next one, so 60 gives 120. For
    // 725000000.5 the next whole minute is 12083334 × 60 = 725000040. Negative dates round up to
    // 0.
    const Case cases[] = {
        {60, 0, 60},
        {60, 59.999, 60},
        {60, 60, 120},
        {60, 725000000.5, 725000040},
        {1, 12.25, 13},
        {1, 13, 14},
        {60, -30, 0},   // before the reference date
        {60, -60, 0},
        {1, -0.5, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(::testing::Message() << test.after << " every " << test.interval);
        EXPECT_EQ(ClockSchedule {test.interval}.next({test.after}).secondsSinceReferenceDate, test.next);
    }
}

TEST(ClockSchedule, EntriesStartAtTheStartDate)
{
    ClockSettings settings;
    EXPECT_EQ(ClockSchedule::of(settings).interval, 60);
    settings.showSeconds = true;
    // With seconds shown the interval is 1. The first entry keeps the unrounded 100.4, and the
    // entries after it fall on whole seconds.
    auto dates = ClockSchedule::of(settings).entries({100.4}, 3);
    ASSERT_EQ(dates.size(), 3u);
    EXPECT_EQ(dates[0].secondsSinceReferenceDate, 100.4);
    EXPECT_EQ(dates[1].secondsSinceReferenceDate, 101);
    EXPECT_EQ(dates[2].secondsSinceReferenceDate, 102);
}

}  // namespace
}  // namespace murel
