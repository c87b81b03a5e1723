/*
 * Exercises SerialQueue, which runs posted and delayed work one item at a time on a worker thread
 * that it reports as its main thread. Results appear only once the worker reaches an item, so each
 * test waits on a promise set from inside queued work before it checks anything. The tests cover
 * order, delay, cancellation, work still pending when the queue is destroyed, and work that
 * destroys its own queue.
 */
#include "support/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace murel {
namespace {

TEST(SerialQueue, RunsWorkOffTheCallersThreadInOrder)
{
    SerialQueue queue;
    std::vector<int> order;
    std::promise<void> finished;
    bool offCaller = true;
    auto caller = std::this_thread::get_id();
    for (int index = 0; index < 5; ++index)
        queue.post([&, index] {
            // isMainThread holds inside queued work, and the last check shows it is false on the
            // test thread.
            offCaller = offCaller && std::this_thread::get_id() != caller && queue.isMainThread();
            order.push_back(index);
        });
    queue.post([&] { finished.set_value(); });
    finished.get_future().wait();
    EXPECT_EQ(order, (std::vector<int> {0, 1, 2, 3, 4}));
    EXPECT_TRUE(offCaller);
    EXPECT_FALSE(queue.isMainThread());
}

TEST(SerialQueue, DelayedWorkWaitsItsTimeAndCancelledWorkNeverRuns)
{
    SerialQueue queue;
    std::atomic<bool> cancelledRan = false;
    std::promise<MonotonicInstant> ran;
    MonotonicInstant start = queue.now();
    queue.after(Duration(0.01), [&] { cancelledRan = true; }).cancel();
    queue.after(Duration(0.05), [&] { ran.set_value(queue.now()); });
    // Posted later but due sooner: runs first and does not hold the delayed work back.
    std::promise<void> early;
    queue.post([&] { early.set_value(); });
    early.get_future().wait();
    // The earlier post has already run, so this only returns once the 0.05 delay has passed on the
    // queue's own clock.
    MonotonicInstant ranAt = ran.get_future().get();
    EXPECT_GE((ranAt - start).count(), 0.05);
    EXPECT_FALSE(cancelledRan);
}

TEST(SerialQueue, WorkStillWaitingWhenTheQueueGoesNeverRuns)
{
    std::atomic<bool> ran = false;
    {
        SerialQueue queue;
        queue.after(Duration(60), [&] { ran = true; });
    }
    EXPECT_FALSE(ran);
}

TEST(SerialQueue, WorkMayDropTheLastOwnerOfItsOwnQueue)
{
    auto queue = std::make_shared<SerialQueue>();
    std::promise<void> dropped;
    // Once queue.reset below has run, owner may be the last reference, so this reset can destroy
    // the queue from its own worker thread, and dropped must still be set after that.
    queue->post([&dropped, owner = queue]() mutable {
        owner.reset();
        dropped.set_value();
    });
    queue.reset();
    dropped.get_future().wait();
}

}  // namespace
}  // namespace murel
