#pragma once

#include "linux/base/GLibOwnership.h"

#include <filesystem>
#include <functional>
#include <string>

typedef struct _GFile GFile;
typedef struct _GFileMonitor GFileMonitor;

namespace murel::Linux {

// A watch on one file of a folder through GIO's folder monitor: it reports after the file was
// written, created, replaced by rename or removed, once it has been left alone for a moment, so
// that a file still being written is read when whole. A folder that does not exist yet, or is
// removed and made again, is watched from when it appears. Reports on the GLib main context of
// the thread that made it.
class SuiteFileWatch {
public:
    static constexpr unsigned quietMilliseconds = 200;

    SuiteFileWatch(const std::filesystem::path& folder, std::string fileName, std::function<void()> changed);
    ~SuiteFileWatch();
    SuiteFileWatch(const SuiteFileWatch&) = delete;
    SuiteFileWatch& operator=(const SuiteFileWatch&) = delete;

    // Ends the watch; nothing is reported afterwards.
    void stop();

private:
    void arm();
    void disarm();
    void handle(GFile* file, GFile* other, int event);
    void rearmSoon();
    void reportWhenQuiet();

    std::filesystem::path folder_;
    std::filesystem::path watchedFolder_;  // the folder, or the nearest one above it while it is missing
    std::string fileName_;
    std::function<void()> changed_;
    GLibOwned<GMainContext> context_;
    GObjectRef<GFileMonitor> monitor_;
    GLibOwned<GSource> quiet_;
    GLibOwned<GSource> rearm_;
};

}  // namespace murel::Linux
