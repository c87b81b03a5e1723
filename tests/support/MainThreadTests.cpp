/*
 * Checks MainThread::run under a manual scheduler. On the main thread the callback runs at once;
 * from another thread it is posted and runs only when the scheduler is drained, in call order.
 */
#include "support/MainThread.h"

#include "fakes/ManualScheduler.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace murel {
namespace {

TEST(MainThread, RunsAtOnceOnTheMainThread)
{
    testing::ScopedManualScheduler scheduler;
    bool ran = false;
    MainThread::run([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(scheduler->pendingPosts(), 0u);
}

TEST(MainThread, QueuesFromABackgroundThreadInCallOrder)
{
    testing::ScopedManualScheduler scheduler;
    std::vector<int> order;
    std::thread background([&] {
        for (int index = 0; index < 3; ++index)
            MainThread::run([&order, index] { order.push_back(index); });
    });
    background.join();
    // Nothing has run yet, even after the background thread has finished, because posted callbacks
    // wait for runUntilIdle.
    EXPECT_TRUE(order.empty());
    scheduler->runUntilIdle();
    EXPECT_EQ(order, (std::vector<int> {0, 1, 2}));
}

}  // namespace
}  // namespace murel
