#pragma once

#include "linux/base/GLibOwnership.h"
#include "support/FileDescriptor.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace murel::Linux {

// A watch on one file of a folder through inotify: it reports after the file was written,
// created, replaced by rename or removed, once it has been left alone for a moment, so that a
// file still being written is read when whole. A folder that does not exist yet is awaited in
// the nearest folder above it that does, one step further each time a folder of the path
// appears, however many are made and in whatever steps; one that is removed is awaited again.
// The folders above are watched too, for their own move or removal only, so that the path is
// followed, not the folder: when a folder on the way is moved away or replaced, the watch moves
// on to whatever is at the path now and hears nothing more from the folder that went. Writes
// beside the path (in $HOME, in /tmp) wake nobody; only while the folder is awaited does an
// entry made in the nearest folder. Reports on the GLib main context of the thread that made it.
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
    // What a watched folder is to the path.
    enum class Role {
        // The folder of the file: its entries for the file.
        holdsTheFile,
        // The nearest folder there while the folder is missing: the next folder appearing.
        awaitsTheNext,
        // A folder above: its own move or removal.
        onTheWay,
        // A symbolic link on the way (itself, not where it leads): its own move or removal.
        linkOnTheWay,
    };

    void arm();
    // 0, or the errno of a watch that could not be made.
    int watch(const std::filesystem::path& folder, Role role);
    void disarm();
    void readEvents();
    void handle(int watchDescriptor, std::uint32_t mask, const std::string& name);
    void rearmSoon();

    std::filesystem::path folder_;  // absolute and normal
    std::string fileName_;
    std::filesystem::path watchedFolder_;  // the folder, or the nearest one above it while it is missing
    std::shared_ptr<Report> changed_;  // shared with a report under way, which may end this watch
    GLibOwned<GMainContext> context_;
    FileDescriptor inotify_;
    GLibOwned<GSource> events_;
    // Watch descriptors of the folders on the path, and what each is.
    std::map<int, Role> watches_;
    bool watchesNearest_ = false;
    GLibOwned<GSource> quiet_;
    GLibOwned<GSource> rearm_;
    // False once this watch is gone: a report may end it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace murel::Linux
