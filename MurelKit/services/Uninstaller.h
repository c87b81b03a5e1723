#pragma once

#include "platform/DefaultsSuite.h"
#include "platform/Scheduler.h"
#include "support/Logger.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murel {

class SettingsStore;

// Takes away what the product left for the user: the login item, its desktop pictures, its
// settings, caches and, unless kept, the imported shaders and crash-guard files. It removes
// nothing outside the listed folders, keeps going past every failure and reports what it could
// not remove.
class Uninstaller {
public:
    // The steps that need the host's own machinery; the host supplies all four.
    struct System {
        std::function<void()> unregisterLoginItem;
        // Puts the user's own pictures back; how long to wait before checking, or nothing.
        std::function<std::optional<Duration>()> restoreDesktop;
        std::function<bool()> desktopKeepsOurPictures;
        // Waits duration, then calls done on the main thread.
        std::function<void(Duration duration, std::function<void()> done)> sleep;
    };

    // Where the product's data lies on Linux.
    struct Locations {
        std::filesystem::path cacheHome;  // $XDG_CACHE_HOME: caches and the web engine's data
        std::filesystem::path configFolder;  // $XDG_CONFIG_HOME/murel: the defaults suites
        std::string bundleID;
        std::string appGroupID;
        std::optional<std::filesystem::path> groupContainer;
        std::filesystem::path lockScreenFolder;  // $XDG_DATA_HOME/murel/LockScreen

        // Computed from the environment and the installed bundle information on each call.
        static Locations current();

        // The folders to delete, in order; none when the bundle id is not this app's.
        std::vector<std::filesystem::path> targets(bool keepingMyShaders) const;
    };

    struct Report {
        bool otherDesktopsKeepPictures = false;
        std::vector<std::filesystem::path> leftBehind;
        bool operator==(const Report&) const = default;
    };
    // The one way an uninstall ends.
    struct Outcome {
        Report done;
        bool operator==(const Outcome&) const = default;
    };

    Uninstaller(std::shared_ptr<SettingsStore> store, std::shared_ptr<DefaultsSuite> defaults, Locations locations, System system);

    // On the main thread; completion runs once, after the last step. Never fails.
    void run(bool keepingMyShaders, std::function<void(Outcome)> completion) const;
    // Removes again what the running program may have written after run: both defaults domains
    // and its cache folder.
    void removeRewritten() const;

    // The app bundle identifier, or it followed by "." and letters, digits, "." or "-", without "..".
    static bool isOwnBundleID(std::string_view bundleID);

    const Locations& locations() const { return locations_; }

private:
    void finish(bool keepingMyShaders, const std::function<void(Outcome)>& completion) const;
    void removeDomains() const;

    std::shared_ptr<SettingsStore> store_;
    std::shared_ptr<DefaultsSuite> defaults_;
    Locations locations_;
    System system_;
    Logger log_;
};

}  // namespace murel
