#pragma once

#include "settings/ScreensaverSettings.h"
#include "settings/WallpaperSettings.h"
#include "platform/DefaultsSuite.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Scheduler.h"
#include "support/Observable.h"
#include "support/SettingsJSON.h"
#include "support/Task.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace murel {

struct Catalog;
class Library;

// The wallpaper and screen saver settings of one process, backed by the user-defaults suite
// that every process of the product shares. Saves are delayed so that a value that keeps
// changing is written once; a store that follows other processes announces its writes and
// reloads when another process announces one, or when the suite tells of a change that no one
// announced (a person editing it), which it then announces itself. A main-thread object:
// observers are told when either value changes.
class SettingsStore {
public:
    static constexpr const char* wallpaperKey = "wallpaper.v1";
    static constexpr const char* screensaverKey = "screensaver.v1";

    // Reads both values (defaults for a missing or undecodable one); writes and posts nothing.
    // A store that follows other processes observes the change notification on center (the
    // installed centre when none is given).
    SettingsStore(std::shared_ptr<DefaultsSuite> defaults, bool followsOtherProcesses,
        std::shared_ptr<DistributedNotificationCenter> center = nullptr, Scheduler& scheduler = mainScheduler());
    // Writes every unsaved value at once, each followed by the notification when following.
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // A new store on every call: the app group's suite (the standard suite when that cannot be
    // made), following other processes, with the installed user defaults and centre.
    static std::unique_ptr<SettingsStore> shared();
    static const std::string& appGroupID();
    // The app bundle identifier followed by ".settingsChanged".
    static const std::string& notificationName();

    const WallpaperSettings& wallpaper() const { return wallpaper_; }
    // Tells observers only when the value differs; schedules a save either way.
    void setWallpaper(WallpaperSettings wallpaper);
    // Changes the value in place: observers are always told and a save is scheduled.
    void modifyWallpaper(const std::function<void(WallpaperSettings&)>& change);
    Subscription observeWallpaper(std::function<void(const WallpaperSettings&)> observer);
    ChangeSignal& wallpaperSignal() { return wallpaperChanged_; }

    const ScreensaverSettings& screensaver() const { return screensaver_; }
    void setScreensaver(ScreensaverSettings screensaver);
    void modifyScreensaver(const std::function<void(ScreensaverSettings&)>& change);
    Subscription observeScreensaver(std::function<void(const ScreensaverSettings&)> observer);
    ChangeSignal& screensaverSignal() { return screensaverChanged_; }

    // Run after a reload that changed something; what it assigns is not saved.
    std::function<void()> onExternalChange;
    // How long a save waits for a newer value of its key; a save already waiting keeps its delay.
    Duration saveDelay {0.25};

    // Writes every pending save now. A value the suite refuses stays pending, announced to no
    // one, and is tried again at the next save or flush.
    void flush();
    // Writes pending saves, then reads both keys again and applies what changed. A missing or
    // undecodable stored value keeps the current one.
    void reload();
    // Replaces selections that no longer resolve: the wallpaper's by the catalog's resolution,
    // the screen saver's own by none (it then plays the wallpaper's). An item selection stays
    // while the library's folder could not be listed.
    void resolveUnavailableShaders(const Catalog& catalog, const Library& library);

    bool followsOtherProcesses() const { return observer_.has_value(); }
    const std::shared_ptr<DefaultsSuite>& defaults() const { return defaults_; }

private:
    std::optional<WallpaperSettings> storedWallpaper() const;
    std::optional<ScreensaverSettings> storedScreensaver() const;
    template<typename Settings>
    std::optional<Settings> decodeStored(const char* key) const;
    // Says once per stored value why it could not be read; forgets it once it reads again.
    void followReadability(const char* key, std::optional<std::string> problem) const;
    // Says each value that could not be taken as written once, while it stays as it is.
    void followMistakes(const char* key, SettingsJSON::Mistakes mistakes) const;
    void scheduleSave(const std::string& key, nlohmann::json value);
    void write(const std::string& key);
    void retryFailedWrites();
    // Applies what the suite holds; true when either value changed.
    bool applyStored();
    void suiteChangedUnannounced();

    std::shared_ptr<DefaultsSuite> defaults_;
    std::shared_ptr<DistributedNotificationCenter> center_;
    Scheduler& scheduler_;
    std::optional<Subscription> observer_;
    Subscription suiteWatch_;
    bool isReloading_ = false;
    std::map<std::string, nlohmann::json> unsaved_;
    std::map<std::string, Task> saveTasks_;
    std::set<std::string> failedKeys_;  // unsaved because the suite refused them; logged once
    // Per key, the unreadable stored value last told of, so that reloads of it stay quiet.
    mutable std::map<std::string, std::string> toldUnreadable_;
    // Per key, the mistaken values of the stored value last read.
    mutable std::map<std::string, SettingsJSON::Mistakes> toldMistakes_;
    WallpaperSettings wallpaper_;
    ScreensaverSettings screensaver_;
    ChangeSignal wallpaperChanged_;
    ChangeSignal screensaverChanged_;
    Liveness liveness_;
};

}  // namespace murel
