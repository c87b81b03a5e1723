#pragma once

#include "platform/Pointer.h"
#include "platform/Scheduler.h"
#include "support/Geometry.h"
#include "support/Task.h"

#include <functional>
#include <vector>

namespace murel {

// Watches the mouse across the session and hands on clicks at once and moves at most once per
// interval (the latest position, at the end of the interval). Main thread only.
class CursorTracker {
public:
    struct Event {
        enum class Kind { move, down };
        Kind kind = Kind::move;
        // Global points, origin at the bottom left of the first display, y up.
        Point point;

        static Event move(Point point) { return {Kind::move, point}; }
        static Event down(Point point) { return {Kind::down, point}; }
        bool operator==(const Event&) const = default;
    };

    CursorTracker(Duration interval, std::function<void(const Event&)> handler, Pointer& pointer = murel::pointer(),
        Scheduler& scheduler = mainScheduler());
    CursorTracker(const CursorTracker&) = delete;
    CursorTracker& operator=(const CursorTracker&) = delete;

    bool isRunning() const { return !monitors_.empty(); }
    void start();
    // A move already waiting still ends its interval, but delivers nothing unless running again.
    void stop();

    Duration interval() const { return interval_; }

private:
    void handle(bool isDown);
    void deliverTrailingMove();

    Duration interval_;
    std::function<void(const Event&)> handler_;
    Pointer& pointer_;
    Scheduler& scheduler_;
    std::vector<Pointer::MonitorToken> monitors_;
    bool moveScheduled_ = false;
    Liveness liveness_;
};

}  // namespace murel
