#pragma once

#include "platform/Scheduler.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace murel {

// A queue of its own thread, for work that must stay off the main thread (the screen saver
// registration refresh, a feedback send): work runs one piece at a time, in the order of its
// time and then of its posting. Work still waiting when the queue goes never runs.
class SerialQueue final : public Scheduler {
public:
    SerialQueue();
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(std::function<void()> work) override;
    ScheduledWork after(Duration delay, std::function<void()> work, Duration tolerance = Duration::zero()) override;
    MonotonicInstant now() const override;
    // Whether the caller runs on this queue's thread.
    bool isMainThread() const override;

private:
    struct Item {
        std::function<void()> work;
        ScheduledWork handle;
    };
    // Shared with the thread, so work that drops the last owner of the queue leaves the thread
    // something to finish with.
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        std::multimap<std::pair<MonotonicInstant, std::uint64_t>, Item> waiting;
        std::uint64_t posted = 0;
        bool stopping = false;
    };
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;
};

}  // namespace murel
