#pragma once

#include "platform/Scheduler.h"

#include <memory>
#include <utility>

namespace murel {

// Long work held by its owner in an optional field: replacing or destroying it cancels the work.
class Task {
public:
    Task() = default;
    explicit Task(ScheduledWork work) : work_(std::move(work)) {}
    Task(Task&& other) noexcept : work_(std::exchange(other.work_, {})) {}
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            cancel();
            work_ = std::exchange(other.work_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { cancel(); }

    // Runs work on the scheduler's main thread after delay, unless cancelled first.
    static Task after(Scheduler& scheduler, Duration delay, std::function<void()> work, Duration tolerance = Duration::zero())
    {
        return Task(scheduler.after(delay, std::move(work), tolerance));
    }

    void cancel() { work_.cancel(); }
    bool isCancelled() const { return work_.isCancelled(); }

private:
    ScheduledWork work_;
};

// Lets callbacks hold their owner weakly: a guarded callback does nothing once the owner is gone.
class Liveness {
public:
    Liveness() : token_(std::make_shared<char>(0)) {}
    Liveness(const Liveness&) = delete;
    Liveness& operator=(const Liveness&) = delete;

    template<typename Function>
    auto guarded(Function function) const
    {
        return [alive = std::weak_ptr<char>(token_), function = std::move(function)](auto&&... arguments) mutable {
            if (alive.lock())
                function(std::forward<decltype(arguments)>(arguments)...);
        };
    }
    std::weak_ptr<char> token() const { return token_; }

private:
    std::shared_ptr<char> token_;
};

}  // namespace murel
