#pragma once

#include "platform/DefaultsSuite.h"
#include "platform/DesktopPictures.h"
#include "platform/Scheduler.h"
#include "support/Bytes.h"
#include "support/Logger.h"
#include "support/SerialQueue.h"
#include "wallpaper/LockScreenEarlierRecords.h"
#include "wallpaper/LockScreenFolder.h"
#include "wallpaper/LockScreenRecord.h"
#include "wallpaper/LockScreenRecordFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace murel {

// Makes a still frame of the running shader the desktop picture (which the lock screen shows
// too). Before a frame first replaces a place's value, the exact value is recorded in a file of
// the folder, so that restore() can put back each place that still shows a frame. Records of
// earlier versions (in defaults and the backend's own) are taken into it. Main thread; file work
// runs on a queue of its own, which the destructor waits for.
class LockScreenWallpaper : public std::enable_shared_from_this<LockScreenWallpaper> {
public:
    // The wallpapers of several X servers and screens of one user share directory, the record in it and the
    // desktop's places; each keeps its frames in a folder of its own, session, and prunes and
    // empties only that one. An empty session keeps the frames in directory itself. The folder
    // that holds directory is followed wherever it leads; no folder below it may be a link.
    LockScreenWallpaper(std::filesystem::path directory, std::shared_ptr<DefaultsSuite> defaults, std::shared_ptr<DesktopPictures> desktop,
        Scheduler& scheduler = mainScheduler(), const std::string& session = {});
    ~LockScreenWallpaper();
    LockScreenWallpaper(const LockScreenWallpaper&) = delete;
    LockScreenWallpaper& operator=(const LockScreenWallpaper&) = delete;

    // A new instance on the user's picture folder and the installed desktop pictures, for the
    // X screen of displayName.
    static std::shared_ptr<LockScreenWallpaper> shared(std::shared_ptr<DefaultsSuite> defaults, const std::string& displayName);
    // The frames folder's name for the X screen of displayName: ":1" and ":1.0" give "display:1",
    // ":1.2" gives "display:1.2".
    static std::string sessionFolderName(const std::string& displayName);
    // What the name of every X screen's frames folder begins with.
    static constexpr std::string_view sessionFolderPrefix = "display";
    // The user's Application Support folder followed by "murel/LockScreen".
    static std::filesystem::path defaultDirectory();

    // A record of the user's pictures exists, a place shows a file of the folder, or frames of
    // ours lie there: a restore has something to do.
    bool mayShowOurPicture() const;
    // Of displays, in order of preference, those whose frames are shown: a display whose places
    // all belong to a display before it shows none, so where every display shares the pictures
    // only the first one's frame is shown.
    std::vector<std::uint32_t> framedDisplays(const std::vector<std::uint32_t>& displays) const;

    // How a show ended.
    enum class ShowResult {
        shown,
        // Nothing changed; the problem was logged.
        failed,
        // The user's pictures could not be recorded, so they were left in place; worth another try.
        originalNotRecorded,
    };
    // Writes png and makes it the picture of the display's places, but never before their
    // values are recorded; done runs on the main queue once finished. Problems are logged,
    // never thrown.
    void show(Bytes png, std::uint32_t displayID, std::function<void(ShowResult)> done = {});
    // Puts each recorded value back into its place while the place still shows a frame of this
    // wallpaper's (or of one that no longer runs), then empties the folder; the record goes once
    // no place shows any frame, another X server's included. A record that cannot be read, this
    // version's or an earlier one's, resets nothing and keeps every frame a place shows, for a
    // later restore. Synchronous.
    void restore();
    // Waits for the file work in progress and drops the work still waiting; frames written for
    // shows that can no longer finish are removed.
    void finishFileWork();
    // Removes the temporary files a write that was killed midway left in the folder.
    void removeStaleTemporaries();

    const std::filesystem::path& directory() const { return folder_.path(); }
    int restores() const { return restores_; }
    // Runs file work off the main thread, in order; tests run it themselves.
    std::function<void(std::function<void()>)> runInBackground;

private:
    using Places = std::vector<std::string>;
    // What is known of the user's values.
    struct Stored {
        LockScreenRecordFile::Reading file;
        LockScreenEarlierRecords::Reading earlier;
        // The file's values, and the earlier records' for places the file does not hold.
        LockScreenRecord record;
    };

    void finishShow(const std::string& name, std::uint32_t displayID, int restoresAtStart, const std::function<void(ShowResult)>& done);
    // False when a value needed recording and the record could not be read or written.
    bool record(const Places& places);
    void logRecordFailure(const std::string& message);
    bool putFrameInPlace(const Places& places, const std::string& name);
    // Removes every frame that no place shows and no show is still writing.
    void prune(bool shown, const std::function<void(ShowResult)>& done);
    void discard(const std::string& name);
    void emptyFolder();
    Stored storedRecord() const;
    bool hasRecord() const;
    // Writes record to the file and forgets the earlier records it was taken from; throws.
    void keep(const LockScreenRecord& record, const LockScreenEarlierRecords::Reading& earlier);
    void removeRecords(const LockScreenEarlierRecords::Reading& earlier);
    Places knownPlaces(const LockScreenRecord& record) const;
    // The folder of the frame value names, symbolic links resolved; absent for anything else.
    std::optional<std::filesystem::path> frameFolderOf(const std::optional<std::string>& value) const;
    // A frame of this wallpaper's, or of an earlier version's.
    bool showsOurFile(const std::optional<std::string>& value) const;
    // A place shows one, so a restore has something to put back.
    bool aPlaceShowsOurFile() const;
    // A frame of any X server's wallpaper.
    bool showsAnyFrame(const std::optional<std::string>& value) const;
    std::set<std::string> shownNames(const Places& places) const;
    std::set<std::string> shownNames(const Places& places, const LockScreenFolder& folder) const;
    // Frames an earlier version left in the shared folder.
    std::vector<std::string> earlierFrameNames() const;
    // Holds this X server's frames folder while frames are written in it, so that the others
    // tell it from the folder of one that was killed.
    void holdFolder();
    // The frames folders of other X servers' wallpapers that no longer run: their frames are put
    // back and removed like our own.
    std::vector<LockScreenFolder> idleFolders() const;
    bool isIdleFolder(const std::filesystem::path& resolvedFolder) const;
    std::vector<std::string> ourPictureNames() const;
    SerialQueue& fileQueue();

    LockScreenFolder folder_;
    LockScreenFolder root_;
    FileDescriptor folderHold_;
    LockScreenRecordFile recordFile_;
    std::shared_ptr<DesktopPictures> desktop_;
    LockScreenEarlierRecords earlier_;
    Scheduler& scheduler_;
    Logger log_;
    int restores_ = 0;
    // A record that cannot be written is logged once, until a later one is.
    bool recordFailureLogged_ = false;
    // Frames being written whose show has not finished.
    std::set<std::string> writing_;
    // Last: goes first, while what its work posts to is still there.
    std::unique_ptr<SerialQueue> fileQueue_;
};

}  // namespace murel
