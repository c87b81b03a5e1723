/*
 * Runs posted work on one owned thread. Callers and the thread share a State under its mutex.
 * after inserts an item under the lock and wakes the thread; run sleeps until the earliest item is
 * due, removes it, and runs it with the lock released. The destructor sets stopping, wakes the
 * thread, and joins it.
 */
#include "support/SerialQueue.h"

#include <atomic>
#include <cmath>

namespace murel {

namespace {

MonotonicInstant steadyNow() { return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now()); }

}  // namespace

// state_ is declared before thread_, so it is built before the lambda copies it. The copy keeps
// State alive for the thread.
SerialQueue::SerialQueue() : thread_([state = state_] { run(state); }) {}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard guard(state_->lock);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    // Work that drops the last owner of its own queue must not wait for itself.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

void SerialQueue::post(std::function<void()> work) { after(Duration::zero(), std::move(work)); }

ScheduledWork SerialQueue::after(Duration delay, std::function<void()> work, Duration)
{
    ScheduledWork handle(std::make_shared<std::atomic<bool>>(false));
    // NaN and negative delays run at once.
    Duration wait = std::isfinite(delay.count()) && delay.count() > 0 ? delay : Duration::zero();
    {
        std::lock_guard guard(state_->lock);
        // The key pairs the due time with a posting counter, so items due at the same instant run
        // in the order they were posted.
        state_->waiting.emplace(std::pair(steadyNow() + wait, state_->posted++), Item {std::move(work), handle});
    }
    state_->changed.notify_all();
    return handle;
}

MonotonicInstant SerialQueue::now() const { return steadyNow(); }

bool SerialQueue::isMainThread() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialQueue::run(const std::shared_ptr<State>& state)
{
    std::unique_lock guard(state->lock);
    while (!state->stopping) {
        if (state->waiting.empty()) {
            state->changed.wait(guard);
            continue;
        }
        auto first = state->waiting.begin();
        // When nothing is due yet, the thread sleeps until the due time or until a new item or a
        // stop wakes it. The loop then re-checks, which also absorbs spurious wakeups.
        if (first->first.first > steadyNow()) {
            state->changed.wait_until(guard, first->first.first);
            continue;
        }
        Item item = std::move(first->second);
        state->waiting.erase(first);
        // Unlocked while the work runs, so the work can post to this same queue without
        // deadlocking.
        guard.unlock();
        if (!item.handle.isCancelled())
            item.work();
        // Destroying the item here releases whatever the work captured while the lock is still
        // free.
        item = {};
        guard.lock();
    }
}

}  // namespace murel
