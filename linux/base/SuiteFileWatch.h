#pragma once

#include "linux/base/GLibOwnership.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GFile GFile;
typedef struct _GFileMonitor GFileMonitor;

namespace murel::Linux {

// A watch on one file of a folder through GIO's folder monitor: it reports after the file was
// written, created, replaced by rename or removed, once it has been left alone for a moment, so
// that a file still being written is read when whole. A folder that does not exist yet is
// awaited in the nearest folder above it that does, one step further each time a folder of the
// path appears, however many are made and in whatever steps; one that is removed is awaited
// again. The folders above are watched too, so that the path is followed, not the folder: when
// a folder on the way is moved away or replaced, the watch moves on to whatever is at the path
// now and hears nothing more from the folder that went. Reports on the GLib main context of
// the thread that made it.
class SuiteFileWatch {
public:
    static constexpr unsigned quietMilliseconds = 200;
    // Told that the file changed. False: what it found there is not settled (it did not read),
    // so it is told again once the file has been quiet once more, changed or not.
    using Report = std::function<bool()>;

    SuiteFileWatch(const std::filesystem::path& folder, std::string fileName, Report changed);
    ~SuiteFileWatch();
    SuiteFileWatch(const SuiteFileWatch&) = delete;
    SuiteFileWatch& operator=(const SuiteFileWatch&) = delete;

    // Reports once the file has been quiet, as after a change: for a change made before the
    // watch began.
    void reportWhenQuiet();
    // Ends the watch; nothing is reported afterwards.
    void stop();

    // The folder itself when it is there, or the nearest folder above it that is.
    static std::filesystem::path nearestFolder(const std::filesystem::path& folder);

private:
    void arm();
    bool monitor(const std::filesystem::path& folder, bool quietly);
    void disarm();
    void handle(GFile* file, GFile* other, int event);
    void rearmSoon();

    std::filesystem::path folder_;  // absolute and normal, as GIO names the files it reports
    std::filesystem::path file_;
    std::filesystem::path watchedFolder_;  // the folder, or the nearest one above it while it is missing
    std::shared_ptr<Report> changed_;  // shared with a report under way, which may end this watch
    GLibOwned<GMainContext> context_;
    // The watched folder's first, then each folder above it.
    std::vector<GObjectRef<GFileMonitor>> monitors_;
    GLibOwned<GSource> quiet_;
    GLibOwned<GSource> rearm_;
    // False once this watch is gone: a report may end it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace murel::Linux
