/*
 * Checks GLibScheduler, which runs posted work and timers on the thread of GLib's default main
 * context. Each test builds its own scheduler and drives that context with iterateUntil. The tests
 * check three things: posts from another thread run on the main thread in the order they were
 * posted, a cancelled timer never fires, and a delay is never cut short.
 */
#include "linux/base/GLibScheduler.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace murel {
namespace {

// Iterates the default main context until done() or a real-time limit passes.
template<typename Done>
void iterateUntil(Done done, double limitSeconds = 5)
{
    // g_get_monotonic_time counts microseconds, hence the factor 1e6. Each iteration does not
    // block, so the loop keeps polling until done() holds or the deadline passes.
    gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(limitSeconds * 1e6);
    while (!done() && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, FALSE);
}

TEST(GLibScheduler, PostsFromAnyThreadRunOnTheMainThreadInOrder)
{
    Linux::GLibScheduler scheduler;
    std::vector<int> order;
    bool allOnMain = true;
    std::thread background([&] {
        EXPECT_FALSE(scheduler.isMainThread());
        for (int index = 0; index < 5; ++index)
            scheduler.post([&, index] {
                allOnMain = allOnMain && scheduler.isMainThread();
                order.push_back(index);
            });
    });
    // Joined before any pumping, so all five posts are queued before any can run. The resulting
    // order then shows first-in, first-out delivery.
    background.join();
    iterateUntil([&] { return order.size() == 5; });
    EXPECT_EQ(order, (std::vector<int> {0, 1, 2, 3, 4}));
    EXPECT_TRUE(allOnMain);
}

TEST(GLibScheduler, CancelledTimerNeverRunsAndOthersRunAfterTheirDelay)
{
    Linux::GLibScheduler scheduler;
    bool cancelledRan = false;
    bool ran = false;
    MonotonicInstant start = scheduler.now();
    MonotonicInstant ranAt;
    scheduler.after(Duration(0.01), [&] { cancelledRan = true; }).cancel();
    scheduler.after(Duration(0.05), [&] {
        ran = true;
        ranAt = scheduler.now();
    });
    iterateUntil([&] { return ran; });
    // The cancelled timer was due at 0.01 s, before the other fired at 0.05 s or later, so it
    // would already have run. The extra pump catches a late one.
    iterateUntil([] { return false; }, 0.05);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(cancelledRan);
    EXPECT_GE((ranAt - start).count(), 0.05);
}

TEST(GLibScheduler, AFractionOfAMillisecondIsNeverCutFromTheDelay)
{
    Linux::GLibScheduler scheduler;
    // Each delay has a fraction of a millisecond. For example, 0.0019 s rounded down to whole
    // milliseconds would be 1 ms and fire early, which the GE check below would catch.
    for (double delay : {0.0019, 0.0105, 0.0309}) {
        bool ran = false;
        MonotonicInstant start = scheduler.now();
        MonotonicInstant ranAt;
        scheduler.after(Duration(delay), [&] {
            ran = true;
            ranAt = scheduler.now();
        });
        iterateUntil([&] { return ran; });
        ASSERT_TRUE(ran) << delay;
        EXPECT_GE((ranAt - start).count(), delay) << delay;
    }
}

}  // namespace
}  // namespace murel
