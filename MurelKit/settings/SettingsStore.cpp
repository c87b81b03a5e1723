/*
 * Keeps the wallpaper and screen saver settings in memory and writes each change to the defaults
 * suite as JSON after saveDelay. When it follows other processes, it reloads on the shared
 * notification or on a suite change that came unannounced. Writes the suite refuses stay unsaved
 * and are retried after each later save. Stored values that cannot be read are logged once and
 * leave the current or default settings in place, and isReloading_ stops values just read from the
 * suite from being saved back.
 */
#include "settings/SettingsStore.h"

#include "content/Catalog.h"
#include "support/DecodingError.h"
#include "content/Library.h"
#include "support/SettingsJSON.h"
#include "content/SharedFolders.h"
#include "content/ShaderSelection.h"
#include "murel/BuildConfig.h"
#include "platform/InstalledPort.h"
#include "support/MurelKit.h"

#include <algorithm>
#include <vector>

namespace murel {

namespace {

// Keeps isReloading true for one scope, even when an observer throws.
class ReloadScope {
public:
    explicit ReloadScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~ReloadScope() { flag_ = false; }
    ReloadScope(const ReloadScope&) = delete;
    ReloadScope& operator=(const ReloadScope&) = delete;

private:
    bool& flag_;
};

std::shared_ptr<DistributedNotificationCenter> centerOrInstalled(std::shared_ptr<DistributedNotificationCenter> center)
{
    if (center)
        return center;
    return requiredPort(installedDistributedNotificationCenter(), "distributed notification centre");
}

}  // namespace

SettingsStore::SettingsStore(std::shared_ptr<DefaultsSuite> defaults, bool followsOtherProcesses,
    std::shared_ptr<DistributedNotificationCenter> center, Scheduler& scheduler)
    : defaults_(std::move(defaults)), scheduler_(scheduler)
{
    // Nothing stored, or nothing readable, starts from the defaults.
    wallpaper_ = storedWallpaper().value_or(WallpaperSettings::defaultValue());
    screensaver_ = storedScreensaver().value_or(ScreensaverSettings::defaultValue());
    if (followsOtherProcesses) {
        center_ = centerOrInstalled(std::move(center));
        // Another store's successful write posts this name and makes this one reload; the suite
        // watch catches edits that arrive without it.
        observer_ = center_->observe(notificationName(), liveness_.guarded([this] { reload(); }));
        suiteWatch_ = defaults_->watchChanges(liveness_.guarded([this] { suiteChangedUnannounced(); }));
    }
}

SettingsStore::~SettingsStore()
{
    // Order matters: pending tasks are dropped and the suite watch stopped before flush writes, so
    // these writes raise no suiteChangedUnannounced; observer_ goes last because write posts the
    // notification only while it is set.
    saveTasks_.clear();
    suiteWatch_.reset();
    flush();
    observer_.reset();
}

std::unique_ptr<SettingsStore> SettingsStore::shared()
{
    auto userDefaults = requiredPort(installedUserDefaults(), "user defaults");
    auto suite = userDefaults->suite(appGroupID());
    if (!suite)
        suite = userDefaults->standard();
    // Falls back to the standard suite when the app group's suite is not available; this store
    // follows other processes.
    return std::make_unique<SettingsStore>(std::move(suite), true);
}

const std::string& SettingsStore::appGroupID() { return SharedFolders::appGroupID(); }

const std::string& SettingsStore::notificationName()
{
    static const std::string name = std::string(build::appBundleIdentifier) + ".settingsChanged";
    return name;
}

void SettingsStore::setWallpaper(WallpaperSettings wallpaper)
{
    // Observers hear only of a real change, but the value is scheduled for saving either way.
    bool changed = wallpaper != wallpaper_;
    wallpaper_ = std::move(wallpaper);
    if (changed)
        wallpaperChanged_.notify();
    scheduleSave(wallpaperKey, wallpaper_.encoded());
}

void SettingsStore::modifyWallpaper(const std::function<void(WallpaperSettings&)>& change)
{
    // Unlike setWallpaper, this notifies even when change altered nothing.
    change(wallpaper_);
    wallpaperChanged_.notify();
    scheduleSave(wallpaperKey, wallpaper_.encoded());
}

Subscription SettingsStore::observeWallpaper(std::function<void(const WallpaperSettings&)> observer)
{
    // The observer receives the store's value at notification time and captures this, so the
    // subscription must not outlive the store.
    return wallpaperChanged_.subscribe([this, observer = std::move(observer)] { observer(wallpaper_); });
}

void SettingsStore::setScreensaver(ScreensaverSettings screensaver)
{
    bool changed = screensaver != screensaver_;
    screensaver_ = std::move(screensaver);
    if (changed)
        screensaverChanged_.notify();
    scheduleSave(screensaverKey, screensaver_.encoded());
}

void SettingsStore::modifyScreensaver(const std::function<void(ScreensaverSettings&)>& change)
{
    change(screensaver_);
    screensaverChanged_.notify();
    scheduleSave(screensaverKey, screensaver_.encoded());
}

Subscription SettingsStore::observeScreensaver(std::function<void(const ScreensaverSettings&)> observer)
{
    return screensaverChanged_.subscribe([this, observer = std::move(observer)] { observer(screensaver_); });
}

void SettingsStore::scheduleSave(const std::string& key, nlohmann::json value)
{
    // While applyStored sets values read from the suite, saving them would write them back and
    // announce them again.
    if (isReloading_)
        return;
    unsaved_[key] = std::move(value);
    // Assigning over the pending task cancels it: a newer value restarts the delay.
    saveTasks_[key] = Task::after(scheduler_, saveDelay, liveness_.guarded([this, key] {
        // Each save also retries the keys whose earlier write the suite refused.
        write(key);
        retryFailedWrites();
    }));
}

void SettingsStore::write(const std::string& key)
{
    // The task is erased even when flush calls write, so no later timer writes this key again.
    saveTasks_.erase(key);
    auto pending = unsaved_.find(key);
    if (pending == unsaved_.end())
        return;
    // A value JSON cannot hold (a speed that is not a number) is dropped, as the suite keeps
    // its older value until a later assignment is written.
    auto text = SettingsJSON::serialized(pending->second);
    if (!text) {
        unsaved_.erase(pending);
        return;
    }
    // On failure the value stays in unsaved_ and the key in failedKeys_; the error is logged only
    // when the key first fails, and again only after a success.
    if (!defaults_->trySet(key, DefaultsValue(bytesOf(*text)))) {
        // Announcing now would make every store, this one too, reload the older value over
        // the user's edit.
        if (failedKeys_.insert(key).second)
            MurelKit::logger("Settings").error("cannot save {}; keeping it to try again", key);
        return;
    }
    failedKeys_.erase(key);
    unsaved_.erase(key);
    // A store that does not follow other processes has no center, so it posts nothing.
    if (observer_)
        center_->post(notificationName());
}

void SettingsStore::retryFailedWrites()
{
    // Copied first, because write erases from failedKeys_ while the loop runs.
    const std::vector<std::string> keys(failedKeys_.begin(), failedKeys_.end());
    for (const std::string& key : keys)
        write(key);
}

void SettingsStore::flush()
{
    // Copied first, because write erases from unsaved_ while the loop runs.
    std::vector<std::string> keys;
    for (const auto& [key, value] : unsaved_)
        keys.push_back(key);
    for (const std::string& key : keys)
        write(key);
}

void SettingsStore::reload() { applyStored(); }

void SettingsStore::suiteChangedUnannounced()
{
    // The other processes follow the edit as if this store had made it.
    if (applyStored())
        center_->post(notificationName());
}

bool SettingsStore::applyStored()
{
    // Local changes not yet written win over what another process wrote meanwhile.
    flush();
    ReloadScope reloading(isReloading_);
    // A value still unsaved (the suite refused it) is newer than what the suite holds.
    auto pending = [this](const char* key) { return unsaved_.contains(key); };
    bool changed = false;
    // setWallpaper runs inside the reload scope: observers are told, but scheduleSave returns at
    // once; a refused write still in unsaved_ is not overwritten by the suite's older value.
    if (auto stored = pending(wallpaperKey) ? std::nullopt : storedWallpaper(); stored && *stored != wallpaper_) {
        setWallpaper(std::move(*stored));
        changed = true;
    }
    if (auto stored = pending(screensaverKey) ? std::nullopt : storedScreensaver(); stored && *stored != screensaver_) {
        setScreensaver(std::move(*stored));
        changed = true;
    }
    // onExternalChange runs once, however many settings changed.
    if (changed && onExternalChange)
        onExternalChange();
    return changed;
}

void SettingsStore::resolveUnavailableShaders(const Catalog& catalog, const Library& library)
{
    // A folder that could not be listed proves nothing about an item: keep the user's choice.
    auto keeps = [&](const std::string& selection) { return ShaderSelection::itemID(selection) && !library.folderReadable(); };

    std::string resolved = catalog.resolvedSelection(wallpaper_.shaderID, library);
    if (resolved != wallpaper_.shaderID && !keeps(wallpaper_.shaderID))
        modifyWallpaper([&](WallpaperSettings& wallpaper) { wallpaper.shaderID = resolved; });

    if (screensaver_.shaderID) {
        const std::string& own = *screensaver_.shaderID;
        if (catalog.resolvedSelection(own, library) != own && !keeps(own))
            modifyScreensaver([](ScreensaverSettings& screensaver) { screensaver.shaderID.reset(); });
    }
}

std::optional<WallpaperSettings> SettingsStore::storedWallpaper() const { return decodeStored<WallpaperSettings>(wallpaperKey); }

std::optional<ScreensaverSettings> SettingsStore::storedScreensaver() const { return decodeStored<ScreensaverSettings>(screensaverKey); }

template<typename Settings>
std::optional<Settings> SettingsStore::decodeStored(const char* key) const
{
    // A value that cannot be read never fails the whole: the current or default settings stay.
    auto data = defaults_->data(key);
    if (!data) {
        std::optional<std::string> problem;
        // A value of another kind gets its own problem; otherwise unreadable gives the reason, and
        // no reason at all clears the record for the key.
        if (defaults_->object(key))
            problem = "it holds another kind of value, not settings data";
        else
            problem = defaults_->unreadable(key);
        followReadability(key, problem);
        return std::nullopt;
    }
    try {
        SettingsJSON::Mistakes mistakes;
        auto settings = Settings::decodeData(textOf(*data), &mistakes);
        followReadability(key, std::nullopt);
        followMistakes(key, std::move(mistakes));
        return settings;
    } catch (const DecodingError& error) {
        followReadability(key, error.what() + std::string("\n") + textOf(*data));
        return std::nullopt;
    }
}

void SettingsStore::followReadability(const char* key, std::optional<std::string> problem) const
{
    if (!problem) {
        toldUnreadable_.erase(key);
        return;
    }
    auto [told, isNew] = toldUnreadable_.try_emplace(key, *problem);
    // The same problem for the same key is logged once; a different problem, or one returning
    // after a readable value, is logged anew.
    if (!isNew && told->second == *problem)
        return;
    told->second = *problem;
    // The stored text after the reason only tells one stored value from another.
    MurelKit::logger("Settings").notice("the stored \"{}\" could not be read and is not used: {}", key, problem->substr(0, problem->find('\n')));
}

void SettingsStore::followMistakes(const char* key, SettingsJSON::Mistakes mistakes) const
{
    // Compared with the mistakes logged for the previous read of this key, which the assignment
    // below replaces.
    SettingsJSON::Mistakes& told = toldMistakes_[key];
    for (const SettingsJSON::Mistake& mistake : mistakes) {
        if (std::ranges::find(told, mistake) != told.end())
            continue;
        std::string instead = mistake.used.empty() ? "leaving it unset" : "using " + mistake.used + " instead";
        MurelKit::logger("Settings").notice("in the stored \"{}\", \"{}\" is {}, not {}; {}", key, mistake.key, mistake.found, mistake.expected, instead);
    }
    // A mistake mended and made again is news again.
    told = std::move(mistakes);
}

}  // namespace murel
