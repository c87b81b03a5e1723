#pragma once

#include "platform/Scheduler.h"

#include <mutex>
#include <thread>
#include <vector>

namespace murel::testing {

// A main queue with virtual time: nothing runs until the test drains or advances it.
class ManualScheduler final : public Scheduler {
public:
    ManualScheduler();

    void post(std::function<void()> work) override;
    ScheduledWork after(Duration delay, std::function<void()> work, Duration tolerance = Duration::zero()) override;
    MonotonicInstant now() const override;
    bool isMainThread() const override;

    // Runs posted work and timers that are due, including work they queue, until none is left.
    void runUntilIdle();
    // Moves virtual time forward, running each timer at its own due time in order.
    void advance(Duration by);
    size_t pendingTimers() const;
    size_t pendingPosts() const;

private:
    struct Timer {
        MonotonicInstant due;
        uint64_t order;
        std::function<void()> work;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    bool runOnePost();
    bool runOneDueTimer(MonotonicInstant limit);

    mutable std::mutex lock_;
    std::thread::id mainThread_;
    MonotonicInstant now_ {};
    uint64_t nextOrder_ = 0;
    std::vector<std::function<void()>> posts_;
    std::vector<Timer> timers_;
};

// Installs a fresh manual scheduler as the main queue for the lifetime of a test.
class ScopedManualScheduler {
public:
    ScopedManualScheduler();
    ~ScopedManualScheduler();
    ManualScheduler& operator*() { return *scheduler_; }
    ManualScheduler* operator->() { return scheduler_.get(); }
    std::shared_ptr<ManualScheduler> shared() { return scheduler_; }

private:
    std::shared_ptr<ManualScheduler> scheduler_;
};

}  // namespace murel::testing
