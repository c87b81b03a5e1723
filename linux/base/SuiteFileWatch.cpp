#include "linux/base/SuiteFileWatch.h"

#include "support/MurelKit.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace murel::Linux {

namespace {

std::optional<std::filesystem::path> pathOf(GFile* file)
{
    if (!file)
        return std::nullopt;
    GLibOwned<char> text(g_file_get_path(file));
    if (!text)
        return std::nullopt;
    return std::filesystem::path(text.get());
}

// Whether file is folder or one of the folders on the way to it.
bool leadsTo(GFile* file, const std::filesystem::path& folder)
{
    std::optional<std::filesystem::path> path = pathOf(file);
    if (!path)
        return false;
    auto [mismatch, rest] = std::mismatch(path->begin(), path->end(), folder.begin(), folder.end());
    return mismatch == path->end();
}

void destroySource(GLibOwned<GSource>& source)
{
    if (source) {
        g_source_destroy(source.get());
        source.reset();
    }
}

// As g_file_new_for_path writes it: absolute, no "." or "..", no separator at the end.
std::filesystem::path normalFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    std::filesystem::path normal = (error ? folder : absolute).lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

bool isFolder(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace

std::filesystem::path SuiteFileWatch::nearestFolder(const std::filesystem::path& folder)
{
    std::filesystem::path nearest = folder;
    while (!isFolder(nearest) && nearest.has_relative_path())
        nearest = nearest.parent_path();
    return nearest;
}

SuiteFileWatch::SuiteFileWatch(const std::filesystem::path& folder, std::string fileName, Report changed)
    : folder_(normalFolder(folder)), file_(folder_ / fileName), changed_(std::make_shared<Report>(std::move(changed))), context_(g_main_context_ref_thread_default())
{
    arm();
}

SuiteFileWatch::~SuiteFileWatch()
{
    *alive_ = false;
    stop();
}

void SuiteFileWatch::stop()
{
    destroySource(quiet_);
    destroySource(rearm_);
    disarm();
    changed_ = nullptr;
}

void SuiteFileWatch::arm()
{
    // A folder made between finding the nearest one and watching it would go unseen: look
    // again once the watch is on. Each round goes one folder deeper at least.
    for (auto steps = std::distance(folder_.begin(), folder_.end()); steps >= 0; --steps) {
        std::filesystem::path nearest = nearestFolder(folder_);
        if (!monitors_.empty() && nearest == watchedFolder_)
            return;
        disarm();
        watchedFolder_ = nearest;
        if (!monitor(watchedFolder_, false))
            return;
        // Moving a folder above takes the watched one along unseen by it: the folder above
        // sees its entry go.
        for (std::filesystem::path above = watchedFolder_; above.has_relative_path();) {
            above = above.parent_path();
            monitor(above, true);
        }
    }
}

bool SuiteFileWatch::monitor(const std::filesystem::path& folder, bool quietly)
{
    auto directory = GObjectRef<GFile>::adopt(g_file_new_for_path(folder.c_str()));
    GLibOwned<GError> error;
    // Editors save by renaming a new file over the old one: moves must name both ends.
    auto watch = GObjectRef<GFileMonitor>::adopt(g_file_monitor_directory(directory.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, outParameter(error)));
    if (!watch) {
        if (!quietly)
            MurelKit::logger("Defaults").error("cannot watch {} for edits: {}", folder.string(), error ? error->message : "unknown error");
        return false;
    }
    auto onEvent = +[](GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer data) {
        static_cast<SuiteFileWatch*>(data)->handle(file, other, event);
    };
    g_signal_connect(watch.get(), "changed", G_CALLBACK(onEvent), this);
    monitors_.push_back(std::move(watch));
    return true;
}

void SuiteFileWatch::disarm()
{
    for (GObjectRef<GFileMonitor>& watch : monitors_) {
        g_signal_handlers_disconnect_by_data(watch.get(), this);
        g_file_monitor_cancel(watch.get());
    }
    monitors_.clear();
}

void SuiteFileWatch::handle(GFile* file, GFile* other, int event)
{
    if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED || event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT || event == G_FILE_MONITOR_EVENT_UNMOUNTED)
        return;
    // A folder on the way appeared, went or was moved (the folder itself included): watch
    // afresh from the nearest one there now.
    if (leadsTo(file, folder_) || leadsTo(other, folder_)) {
        rearmSoon();
        return;
    }
    if (pathOf(file) == file_ || pathOf(other) == file_)
        reportWhenQuiet();
}

void SuiteFileWatch::rearmSoon()
{
    if (rearm_)
        return;
    // Not from inside the monitor's own signal.
    rearm_.reset(g_idle_source_new());
    g_source_set_callback(
        rearm_.get(),
        [](gpointer data) -> gboolean {
            auto* watch = static_cast<SuiteFileWatch*>(data);
            watch->rearm_.reset();
            // Afresh: a folder made again at the same path is another folder.
            watch->disarm();
            watch->arm();
            // The file may have been written before the new watch began.
            watch->reportWhenQuiet();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(rearm_.get(), context_.get());
}

void SuiteFileWatch::reportWhenQuiet()
{
    // Every event restarts the wait: a writer is done once the file has been quiet a while.
    destroySource(quiet_);
    quiet_.reset(g_timeout_source_new(quietMilliseconds));
    g_source_set_callback(
        quiet_.get(),
        [](gpointer data) -> gboolean {
            auto* watch = static_cast<SuiteFileWatch*>(data);
            watch->quiet_.reset();
            // Held here: the report may end this watch.
            std::shared_ptr<bool> alive = watch->alive_;
            if (std::shared_ptr<Report> changed = watch->changed_; changed && !(*changed)() && *alive && watch->changed_ && !watch->quiet_)
                watch->reportWhenQuiet();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(quiet_.get(), context_.get());
}

}  // namespace murel::Linux
