/*
 * Turns pointer monitor callbacks into events. A press goes out at once with the current location,
 * while moves are throttled so that at most one move event is sent per interval, with the location
 * read when the interval ends. start installs a global and a local monitor, and stop removes them.
 * Callbacks go through liveness_, so they do nothing once the tracker is gone.
 */
#include "wallpaper/CursorTracker.h"

namespace murel {

CursorTracker::CursorTracker(Duration interval, std::function<void(const Event&)> handler, Pointer& pointer, Scheduler& scheduler)
    : interval_(interval)
    , handler_(std::move(handler))
    , pointer_(pointer)
    , scheduler_(scheduler)
{
}

void CursorTracker::start()
{
    if (isRunning())
        return;
    auto handle = liveness_.guarded([this](bool isDown) { this->handle(isDown); });
    if (auto token = pointer_.addGlobalMonitor(handle))
        monitors_.push_back(*token);
    if (auto token = pointer_.addLocalMonitor(handle))
        monitors_.push_back(*token);
}

void CursorTracker::stop()
{
    for (Pointer::MonitorToken token : monitors_)
        pointer_.removeMonitor(token);
    monitors_.clear();
}

void CursorTracker::handle(bool isDown)
{
    if (!isRunning())
        return;
    if (isDown) {
        handler_(Event::down(pointer_.location()));
        return;
    }
    if (moveScheduled_)
        return;
    // Further moves within the interval are dropped; the single trailing delivery reads the
    // location then, so the latest position wins.
    moveScheduled_ = true;
    // Not kept: stopping does not cancel it, so an interval always ends.
    scheduler_.after(interval_, liveness_.guarded([this] { deliverTrailingMove(); }));
}

void CursorTracker::deliverTrailingMove()
{
    // Cleared before anything else, so the next move can schedule again; after a stop it is still
    // cleared, but no event is sent.
    moveScheduled_ = false;
    if (isRunning())
        handler_(Event::move(pointer_.location()));
}

}  // namespace murel
