/*
 * Runs a main scheduler by hand: post queues work, after queues timers at fake times, and nothing
 * runs until a test calls runUntilIdle or advance. The fake time now_ moves only when a due timer
 * runs or advance reaches its target. A mutex guards the queues, but work runs outside it so it
 * can post more.
 */
#include "fakes/ManualScheduler.h"

#include <algorithm>

namespace murel::testing {

ManualScheduler::ManualScheduler() : mainThread_(std::this_thread::get_id()) {}

void ManualScheduler::post(std::function<void()> work)
{
    std::lock_guard guard(lock_);
    posts_.push_back(std::move(work));
}

ScheduledWork ManualScheduler::after(Duration delay, std::function<void()> work, Duration)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard guard(lock_);
    // Negative delays are clamped to zero; order breaks ties among timers due at the same instant,
    // so they run in creation order.
    timers_.push_back({now_ + std::max(delay, Duration::zero()), nextOrder_++, std::move(work), cancelled});
    return ScheduledWork(cancelled);
}

MonotonicInstant ManualScheduler::now() const
{
    std::lock_guard guard(lock_);
    return now_;
}

bool ManualScheduler::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

bool ManualScheduler::runOnePost()
{
    std::function<void()> work;
    {
        std::lock_guard guard(lock_);
        if (posts_.empty())
            return false;
        work = std::move(posts_.front());
        posts_.erase(posts_.begin());
    }
    work();
    return true;
}

bool ManualScheduler::runOneDueTimer(MonotonicInstant limit)
{
    Timer timer;
    {
        std::lock_guard guard(lock_);
        // Cancelled timers are dropped before choosing, so they neither run nor hold back later
        // ones.
        std::erase_if(timers_, [](const Timer& t) { return t.cancelled->load(); });
        auto next = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == timers_.end() || next->due > limit)
            return false;
        timer = std::move(*next);
        timers_.erase(next);
        // Time jumps forward to the timer's due instant and never moves backwards.
        now_ = std::max(now_, timer.due);
    }
    // Checked again because the timer can be cancelled after the lock is released.
    if (!timer.cancelled->load())
        timer.work();
    return true;
}

void ManualScheduler::runUntilIdle()
{
    // Alternates posts and timers that are already due until neither remains; timers due later
    // stay queued.
    while (runOnePost() || runOneDueTimer(now()))
        ;
}

void ManualScheduler::advance(Duration by)
{
    MonotonicInstant target;
    {
        std::lock_guard guard(lock_);
        target = now_ + by;
    }
    runUntilIdle();
    // Drains the posts each timer produced before running the next: from time 0, advance(10) with
    // timers at 5 and 20 runs the first at time 5, leaves the second and ends at time 10.
    while (runOneDueTimer(target))
        while (runOnePost())
            ;
    std::lock_guard guard(lock_);
    now_ = target;
}

size_t ManualScheduler::pendingTimers() const
{
    std::lock_guard guard(lock_);
    return std::count_if(timers_.begin(), timers_.end(), [](const Timer& t) { return !t.cancelled->load(); });
}

size_t ManualScheduler::pendingPosts() const
{
    std::lock_guard guard(lock_);
    return posts_.size();
}

ScopedManualScheduler::ScopedManualScheduler() : scheduler_(std::make_shared<ManualScheduler>())
{
    installMainScheduler(scheduler_);
}

// Uninstalls so later tests do not reach this scheduler.
ScopedManualScheduler::~ScopedManualScheduler() { installMainScheduler(nullptr); }

}  // namespace murel::testing
