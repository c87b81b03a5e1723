#pragma once

#include "platform/Scheduler.h"

#include <thread>

namespace murel::Linux {

// The main queue on GLib's default main context, the one GTK and WebKitGTK run on.
class GLibScheduler final : public Scheduler {
public:
    // The calling thread becomes the main thread.
    GLibScheduler();

    void post(std::function<void()> work) override;
    ScheduledWork after(Duration delay, std::function<void()> work, Duration tolerance = Duration::zero()) override;
    MonotonicInstant now() const override;
    bool isMainThread() const override;

    // Runs the default main context until quit() is called.
    void run();
    void quit();

private:
    std::thread::id mainThread_;
    struct Loop;
    std::shared_ptr<Loop> loop_;
};

}  // namespace murel::Linux
