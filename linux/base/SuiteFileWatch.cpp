#include "linux/base/SuiteFileWatch.h"

#include "support/MurelKit.h"

#include <gio/gio.h>

#include <memory>

namespace murel::Linux {

namespace {

bool names(GFile* file, const std::string& fileName)
{
    if (!file)
        return false;
    GLibOwned<char> base(g_file_get_basename(file));
    return base && fileName == base.get();
}

bool isPath(GFile* file, const std::filesystem::path& path)
{
    if (!file)
        return false;
    GLibOwned<char> text(g_file_get_path(file));
    return text && path == text.get();
}

void destroySource(GLibOwned<GSource>& source)
{
    if (source) {
        g_source_destroy(source.get());
        source.reset();
    }
}

bool isFolder(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace

SuiteFileWatch::SuiteFileWatch(const std::filesystem::path& folder, std::string fileName, std::function<void()> changed)
    : folder_(folder), fileName_(std::move(fileName)), changed_(std::move(changed)), context_(g_main_context_ref_thread_default())
{
    arm();
}

SuiteFileWatch::~SuiteFileWatch() { stop(); }

void SuiteFileWatch::stop()
{
    destroySource(quiet_);
    destroySource(rearm_);
    disarm();
    changed_ = nullptr;
}

void SuiteFileWatch::arm()
{
    // A folder that is not there yet is awaited in the nearest folder above it that is.
    watchedFolder_ = folder_;
    while (!isFolder(watchedFolder_) && watchedFolder_.has_relative_path())
        watchedFolder_ = watchedFolder_.parent_path();
    auto directory = GObjectRef<GFile>::adopt(g_file_new_for_path(watchedFolder_.c_str()));
    GLibOwned<GError> error;
    // Editors save by renaming a new file over the old one: moves must name both ends.
    monitor_ = GObjectRef<GFileMonitor>::adopt(g_file_monitor_directory(directory.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, outParameter(error)));
    if (!monitor_) {
        MurelKit::logger("Defaults").error("cannot watch {} for edits: {}", watchedFolder_.string(), error ? error->message : "unknown error");
        return;
    }
    auto onEvent = +[](GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer data) {
        static_cast<SuiteFileWatch*>(data)->handle(file, other, event);
    };
    g_signal_connect(monitor_.get(), "changed", G_CALLBACK(onEvent), this);
}

void SuiteFileWatch::disarm()
{
    if (monitor_) {
        g_signal_handlers_disconnect_by_data(monitor_.get(), this);
        g_file_monitor_cancel(monitor_.get());
        monitor_.reset();
    }
}

void SuiteFileWatch::handle(GFile* file, GFile* other, int event)
{
    if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED || event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT || event == G_FILE_MONITOR_EVENT_UNMOUNTED)
        return;
    bool awaitingFolder = watchedFolder_ != folder_;
    // The folder itself appeared, went or was moved: watch afresh where it is now.
    if ((awaitingFolder && isFolder(folder_)) || isPath(file, folder_) || isPath(other, folder_)) {
        rearmSoon();
        return;
    }
    if (!awaitingFolder && (names(file, fileName_) || names(other, fileName_)))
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
            // A copy: the report may end this watch.
            if (auto changed = watch->changed_)
                changed();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(quiet_.get(), context_.get());
}

}  // namespace murel::Linux
