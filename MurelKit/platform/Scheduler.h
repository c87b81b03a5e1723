#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace murel {

using Duration = std::chrono::duration<double>;  // seconds
using MonotonicInstant = std::chrono::time_point<std::chrono::steady_clock, Duration>;

// A cancellable piece of scheduled work. Dropping the handle does not cancel the work;
// hold it in a Task for that.
class ScheduledWork {
public:
    ScheduledWork() = default;
    explicit ScheduledWork(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}

    void cancel() const
    {
        if (cancelled_)
            cancelled_->store(true);
    }
    bool isCancelled() const { return !cancelled_ || cancelled_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// The main queue of a process: work posted here runs one piece at a time on the main thread.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Queues work after everything already queued. Safe to call from any thread.
    virtual void post(std::function<void()> work) = 0;
    // Runs work on the main thread once delay has passed on the monotonic clock.
    virtual ScheduledWork after(Duration delay, std::function<void()> work, Duration tolerance = Duration::zero()) = 0;
    virtual MonotonicInstant now() const = 0;
    virtual bool isMainThread() const = 0;
};

// The process's main queue, installed once by each program at start-up (tests install a manual
// one); throws std::logic_error until then.
Scheduler& mainScheduler();
void installMainScheduler(std::shared_ptr<Scheduler> scheduler);

}  // namespace murel
