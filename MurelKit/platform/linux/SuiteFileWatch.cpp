/*
 * Watches a folder for changes to one file name and calls changed once the file has been quiet for
 * quietMilliseconds. Monitor events are delivered on the thread-default main context taken at
 * construction. Each relevant event restarts a one-shot timeout attached to that same context, and
 * when the timeout fires it runs the callback. stop, which the destructor also calls, destroys the
 * timer, cancels the monitor and drops the callback.
 */
#include "platform/linux/SuiteFileWatch.h"

#include "support/MurelKit.h"

#include <gio/gio.h>

#include <memory>

namespace murel::Linux {

namespace {

// Compares base names only. A null file, such as a missing other end of a move, never matches.
bool names(GFile* file, const std::string& fileName)
{
    if (!file)
        return false;
    // g_file_get_basename returns a new string that the unique_ptr frees with g_free.
    std::unique_ptr<char, decltype(&g_free)> base(g_file_get_basename(file), g_free);
    return base && fileName == base.get();
}

}  // namespace

// context_ keeps a reference to the calling thread's default context until the destructor; every
// quiet timeout is attached there.
SuiteFileWatch::SuiteFileWatch(const std::filesystem::path& folder, std::string fileName, std::function<void()> changed)
    : fileName_(std::move(fileName)), changed_(std::move(changed)), context_(g_main_context_ref_thread_default())
{
    GFile* directory = g_file_new_for_path(folder.c_str());
    GError* error = nullptr;
    // Editors save by renaming a new file over the old one: moves must name both ends.
    monitor_ = g_file_monitor_directory(directory, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
    g_object_unref(directory);
    // On failure monitor_ stays null, so no events ever arrive and stop has no monitor to cancel.
    if (!monitor_) {
        MurelKit::logger("Defaults").error("cannot watch {} for edits: {}", folder.string(), error ? error->message : "unknown error");
        g_clear_error(&error);
        return;
    }
    auto onEvent = +[](GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer data) {
        auto* watch = static_cast<SuiteFileWatch*>(data);
        switch (event) {
        case G_FILE_MONITOR_EVENT_CHANGED:
        case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
        case G_FILE_MONITOR_EVENT_DELETED:
        case G_FILE_MONITOR_EVENT_CREATED:
        case G_FILE_MONITOR_EVENT_MOVED_IN:
        case G_FILE_MONITOR_EVENT_MOVED_OUT:
        case G_FILE_MONITOR_EVENT_RENAMED:
            // With move watching, a rename reports the old name in file and the new name in other.
            // A match on either one counts, so renaming a temporary file onto the watched name is
            // noticed.
            if (names(file, watch->fileName_) || names(other, watch->fileName_))
                watch->noticeChange();
            break;
        default:
            break;
        }
    };
    g_signal_connect(monitor_, "changed", G_CALLBACK(onEvent), this);
}

SuiteFileWatch::~SuiteFileWatch()
{
    stop();
    g_main_context_unref(context_);
}

void SuiteFileWatch::stop()
{
    // Destroying the source detaches it from the context, and the unref releases the reference
    // returned by g_timeout_source_new.
    if (quiet_) {
        g_source_destroy(quiet_);
        g_source_unref(quiet_);
        quiet_ = nullptr;
    }
    if (monitor_) {
        g_signal_handlers_disconnect_by_data(monitor_, this);
        g_file_monitor_cancel(monitor_);
        g_object_unref(monitor_);
        monitor_ = nullptr;
    }
    // Dropping changed_ releases whatever the callback captured; reportWhenQuiet calls nothing
    // once it is empty.
    changed_ = nullptr;
}

void SuiteFileWatch::noticeChange()
{
    // Every event restarts the wait: a writer is done once the file has been quiet a while.
    if (quiet_) {
        g_source_destroy(quiet_);
        g_source_unref(quiet_);
    }
    // The previous timer was destroyed above, so a burst of events produces a single report,
    // quietMilliseconds after the last event.
    quiet_ = g_timeout_source_new(quietMilliseconds);
    g_source_set_callback(
        quiet_,
        [](gpointer data) -> gboolean {
            static_cast<SuiteFileWatch*>(data)->reportWhenQuiet();
            // G_SOURCE_REMOVE makes the timer fire once. The context then drops its attachment,
            // and reportWhenQuiet has already released this object's reference.
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(quiet_, context_);
}

void SuiteFileWatch::reportWhenQuiet()
{
    // quiet_ is cleared before the callback runs, so a noticeChange or stop made during the report
    // does not destroy the source that is firing.
    g_source_unref(std::exchange(quiet_, nullptr));
    // A copy: the report may end this watch.
    if (auto changed = changed_)
        changed();
}

}  // namespace murel::Linux
