#include "linux/base/GLibScheduler.h"

#include "linux/base/GLibOwnership.h"

#include <algorithm>
#include <cmath>
#include <glib.h>

namespace murel::Linux {

struct GLibScheduler::Loop {
    GLibOwned<GMainLoop> loop {g_main_loop_new(nullptr, FALSE)};
};

namespace {

struct Work {
    std::function<void()> function;
    std::shared_ptr<std::atomic<bool>> cancelled;
};

using WorkData = CallbackData<Work>;

gboolean runOnce(gpointer data)
{
    Work& work = WorkData::of(data);
    if (!work.cancelled || !work.cancelled->load())
        work.function();
    return G_SOURCE_REMOVE;
}

}  // namespace

GLibScheduler::GLibScheduler() : mainThread_(std::this_thread::get_id()), loop_(std::make_shared<Loop>()) {}

void GLibScheduler::post(std::function<void()> work)
{
    // g_idle_add is safe from any thread and keeps the order of posts at one priority.
    g_idle_add_full(G_PRIORITY_DEFAULT, runOnce, WorkData::handOver(std::make_unique<Work>(Work {std::move(work), nullptr})), WorkData::destroy);
}

ScheduledWork GLibScheduler::after(Duration delay, std::function<void()> work, Duration tolerance)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // NaN and delays past guint's range (about 49 days) would make the cast undefined. Whole
    // milliseconds are rounded up: work must never run before its delay has passed.
    constexpr double longestMilliseconds = 4294967295.0;
    double requested = std::ceil(delay.count() * 1000.0);
    auto milliseconds = static_cast<guint>(requested > 0 ? std::min(requested, longestMilliseconds) : 0.0);
    GLibOwned<GSource> source(g_timeout_source_new(milliseconds));
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(source.get(), runOnce, WorkData::handOver(std::make_unique<Work>(Work {std::move(work), cancelled})), WorkData::destroy);
    g_source_attach(source.get(), nullptr);
    (void)tolerance;  // GLib coalesces on its own; the tolerance only allows it.
    return ScheduledWork(cancelled);
}

MonotonicInstant GLibScheduler::now() const
{
    return MonotonicInstant(Duration(static_cast<double>(g_get_monotonic_time()) / 1e6));
}

bool GLibScheduler::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

void GLibScheduler::run() { g_main_loop_run(loop_->loop.get()); }

void GLibScheduler::quit() { g_main_loop_quit(loop_->loop.get()); }

}  // namespace murel::Linux
