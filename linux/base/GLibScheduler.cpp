#include "linux/base/GLibScheduler.h"

#include <algorithm>
#include <cmath>
#include <glib.h>

namespace murel::Linux {

struct GLibScheduler::Loop {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    ~Loop() { g_main_loop_unref(loop); }
};

namespace {

struct Work {
    std::function<void()> function;
    std::shared_ptr<std::atomic<bool>> cancelled;
};

gboolean runOnce(gpointer data)
{
    auto* work = static_cast<Work*>(data);
    if (!work->cancelled || !work->cancelled->load())
        work->function();
    return G_SOURCE_REMOVE;
}

void destroyWork(gpointer data) { delete static_cast<Work*>(data); }

}  // namespace

GLibScheduler::GLibScheduler() : mainThread_(std::this_thread::get_id()), loop_(std::make_shared<Loop>()) {}

void GLibScheduler::post(std::function<void()> work)
{
    // g_idle_add is safe from any thread and keeps the order of posts at one priority.
    g_idle_add_full(G_PRIORITY_DEFAULT, runOnce, new Work {std::move(work), nullptr}, destroyWork);
}

ScheduledWork GLibScheduler::after(Duration delay, std::function<void()> work, Duration tolerance)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // NaN and delays past guint's range (about 49 days) would make the cast undefined. Whole
    // milliseconds are rounded up: work must never run before its delay has passed.
    constexpr double longestMilliseconds = 4294967295.0;
    double requested = std::ceil(delay.count() * 1000.0);
    auto milliseconds = static_cast<guint>(requested > 0 ? std::min(requested, longestMilliseconds) : 0.0);
    GSource* source = g_timeout_source_new(milliseconds);
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runOnce, new Work {std::move(work), cancelled}, destroyWork);
    g_source_attach(source, nullptr);
    g_source_unref(source);
    (void)tolerance;  // GLib coalesces on its own; the tolerance only allows it.
    return ScheduledWork(cancelled);
}

MonotonicInstant GLibScheduler::now() const
{
    return MonotonicInstant(Duration(static_cast<double>(g_get_monotonic_time()) / 1e6));
}

bool GLibScheduler::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

void GLibScheduler::run() { g_main_loop_run(loop_->loop); }

void GLibScheduler::quit() { g_main_loop_quit(loop_->loop); }

}  // namespace murel::Linux
