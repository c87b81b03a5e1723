/*
 * Checks the timing helpers: a manual scheduler whose clock moves only when advance is called and
 * which fires due timers by due time, then by the order they were added; a Task that cancels its
 * timer when it is replaced or destroyed; and a Liveness whose guarded callbacks do nothing once
 * it is gone.
 */
#include "support/Task.h"

#include "fakes/ManualScheduler.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace murel {
namespace {

TEST(ManualScheduler, RunsTimersInDueOrderAtTheirOwnTime)
{
    testing::ManualScheduler scheduler;
    std::vector<std::pair<int, double>> fired;
    // record(n) makes a callback that logs n together with the clock reading at the moment it
    // fires.
    auto record = [&](int name) { return [&, name] { fired.emplace_back(name, scheduler.now().time_since_epoch().count()); }; };
    scheduler.after(Duration(2), record(2));
    scheduler.after(Duration(1), record(1));
    scheduler.after(Duration(1), record(3));
    scheduler.advance(Duration(1.5));
    // At 1.5 only the two timers due at 1 have fired, in the order they were added, and each saw
    // the clock at 1.0, not 1.5.
    EXPECT_EQ(fired, (std::vector<std::pair<int, double>> {{1, 1.0}, {3, 1.0}}));
    scheduler.advance(Duration(10));
    EXPECT_EQ(fired.back(), (std::pair<int, double> {2, 2.0}));
    EXPECT_DOUBLE_EQ(scheduler.now().time_since_epoch().count(), 11.5);
}

TEST(Task, ReplacingOrDestroyingCancels)
{
    testing::ManualScheduler scheduler;
    int runs = 0;
    std::optional<Task> task = Task::after(scheduler, Duration(1), [&] { runs += 1; });
    // Assigning a new Task drops the old one, so only the +10 callback runs.
    task = Task::after(scheduler, Duration(1), [&] { runs += 10; });
    scheduler.advance(Duration(2));
    EXPECT_EQ(runs, 10);
    task = Task::after(scheduler, Duration(1), [&] { runs += 100; });
    task.reset();
    scheduler.advance(Duration(2));
    EXPECT_EQ(runs, 10);
}

TEST(Liveness, GuardedCallbackDoesNothingOnceTheOwnerIsGone)
{
    int calls = 0;
    std::function<void()> callback;
    {
        Liveness owner;
        callback = owner.guarded([&] { ++calls; });
        callback();
    }
    callback();
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace murel
