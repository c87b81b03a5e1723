#pragma once

#include "platform/DefaultsSuite.h"
#include "platform/Scheduler.h"
#include "support/Bytes.h"
#include "support/Logger.h"
#include "wallpaper/LockScreenFolder.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace murel {

// Makes a still frame of the running shader each display's desktop picture (which the lock
// screen shows too), after recording the user's own picture so that restore() can put it back,
// also under the names other workspaces still point at. Main thread; file work runs on
// background threads. Lives in a shared_ptr: a show in flight keeps it.
class LockScreenWallpaper : public std::enable_shared_from_this<LockScreenWallpaper> {
public:
    // The system's desktop pictures; tests and other hosts replace it.
    struct Desktop {
        // An empty path: the display shows no picture. Absent: not connected, or not a file.
        std::function<std::optional<std::filesystem::path>(std::uint32_t displayID)> url;
        // An empty file shows no picture. Throws std::exception with a readable message.
        std::function<void(const std::filesystem::path& file, std::uint32_t displayID)> set;
        // Callable from any thread.
        std::function<std::optional<std::set<std::string>>()> referenced;

        // The installed desktop pictures.
        static Desktop system();
    };

    static constexpr const char* originalsKey = "lockScreen.originals.v1";

    LockScreenWallpaper(std::filesystem::path directory, std::shared_ptr<DefaultsSuite> defaults, Desktop desktop,
        Scheduler& scheduler = mainScheduler());

    // A new instance on the user's picture folder and the system's desktop pictures.
    static std::shared_ptr<LockScreenWallpaper> shared(std::shared_ptr<DefaultsSuite> defaults);
    // The user's Application Support folder followed by "murel/LockScreen".
    static std::filesystem::path defaultDirectory();

    // Pictures of ours are in the folder, or the system still refers to one there.
    bool mayShowOurPicture() const;
    // How a show ended.
    enum class ShowResult {
        shown,
        // Nothing changed; the problem was logged.
        failed,
        // The user's picture could not be recorded, so it was left in place; worth another try.
        originalNotRecorded,
    };
    // Writes png and makes it the display's picture, but never before the user's own picture is
    // recorded; done runs on the main queue once finished. Problems are logged, never thrown.
    void show(Bytes png, std::uint32_t displayID, std::function<void(ShowResult)> done = {});
    // Puts the user's recorded pictures back and repairs the folder. Synchronous.
    void restore();

    const std::filesystem::path& directory() const { return folder_.path(); }
    int restores() const { return restores_; }
    // Runs file work off the main thread; tests run it themselves.
    std::function<void(std::function<void()>)> runInBackground;

private:
    void finishShow(const std::string& name, std::uint32_t displayID, int restoresAtStart, std::function<void(ShowResult)> done);
    // False when the user's picture needed recording and the record could not be written.
    bool recordOriginal(std::uint32_t displayID);
    void discard(const std::string& name);
    void prune(std::uint32_t displayID, const std::string& keeping) const;
    std::map<std::string, std::string> storedOriginals() const;
    std::vector<std::string> ourPictureNames() const;
    std::optional<std::set<std::string>> referencedNames() const;
    bool liesInFolder(const std::filesystem::path& file) const;
    void setRecordedPicturesBack(const std::map<std::string, std::string>& record);
    void repairOtherWorkspaces(const std::map<std::string, std::string>& record);

    LockScreenFolder folder_;
    std::shared_ptr<DefaultsSuite> defaults_;
    Desktop desktop_;
    Scheduler& scheduler_;
    Logger log_;
    int restores_ = 0;
    // A record that cannot be written is logged once, until a later one is.
    bool recordFailureLogged_ = false;
};

}  // namespace murel
