#pragma once

#include "machine/PauseReason.h"
#include "machine/SystemMonitor.h"
#include "platform/DesktopWindow.h"
#include "platform/Scheduler.h"
#include "settings/WallpaperSettings.h"
#include "stage/LookGuard.h"
#include "stage/QualitySettings.h"
#include "stage/StageCommand.h"
#include "stage/StageController.h"
#include "stage/StageEvent.h"
#include "support/Bytes.h"
#include "support/Logger.h"
#include "support/Observable.h"
#include "support/Task.h"
#include "wallpaper/CursorTracker.h"
#include "wallpaper/DisplayInfo.h"
#include "wallpaper/LockScreenWallpaper.h"
#include "wallpaper/WallpaperDisplay.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murel {

// Runs the live desktop wallpaper: on every display a desktop-level window with its own stage.
// The host hands it every settings value; it pauses each display for the first reason the
// pause policy finds, follows the machine's state, display changes and the cursor, rebuilds
// crashing stages with a back-off and keeps the lock-screen pictures in step. Main thread only.
// Destroying it drops every window and stage with it.
class WallpaperController {
public:
    using IsInteractive = std::function<bool(const std::string& selection)>;
    using PlayCommand = std::function<StageCommand(const std::string& selection, std::optional<std::int64_t> transitionMs)>;

    // Starts following the monitor; makes no window, stage or task.
    WallpaperController(std::filesystem::path stageDirectory, SystemMonitor& monitor, IsInteractive isInteractive, PlayCommand playCommand,
        std::shared_ptr<LockScreenWallpaper> lockScreen, std::optional<LookGuard> lookGuard, Scheduler& scheduler = mainScheduler());
    ~WallpaperController();
    WallpaperController(const WallpaperController&) = delete;
    WallpaperController& operator=(const WallpaperController&) = delete;

    bool isRunning() const { return isRunning_.get(); }
    ChangeSignal& isRunningChanged() { return isRunning_.signal(); }
    // Displays that a reason pauses; those that render, or that only the hold pauses, have none.
    const std::map<std::uint32_t, PauseReason>& pauseReasons() const { return pauseReasons_.get(); }
    ChangeSignal& pauseReasonsChanged() { return pauseReasons_.signal(); }

    void apply(const WallpaperSettings& settings);
    void replay();
    // A PNG of one display's stage (the primary one when it has an entry); absent when there is none.
    void snapshot(std::function<void(std::optional<Bytes> png)> completion);
    void holdRendering();
    void releaseRendering();
    // Tears everything down at once, without fades.
    void stop();
    // How long the host should wait before quitting, for the restore of the desktop pictures.
    std::optional<Duration> prepareForQuit();

    const WallpaperSettings& settings() const { return settings_; }
    // Set by the host: runs after a quarantined item that was playing has been replaced.
    std::function<void()> onLookQuarantined;

    // Replaceable access to the machine, and the timings.
    std::function<bool(const DesktopWindow& window)> isWindowVisible;
    std::function<std::map<std::uint32_t, double>()> readCoverage;
    std::function<std::vector<DisplayInfo>()> currentDisplays;
    std::function<Subscription(std::function<void()>)> observeDisplays;
    Duration lockPictureDelay {3};
    // Another request after a show that could not record the user's picture first; long, since
    // each try also costs the settings backend an error line.
    Duration lockPictureRetryDelay {300};
    Duration coverageInterval {1};
    Duration restoreSettleDelay {0.8};
    double fadeDuration = 1.2;

    // The base of the crash rebuild's back-off. A negative or missing number is refused; a base
    // beyond maximumCrashRebuildDelay (infinity included) is clamped to it, so that the longest
    // wait, 64 times the base, stays a count the timers and the log can hold.
    Duration crashRebuildDelay() const { return crashRebuildDelay_; }
    void setCrashRebuildDelay(Duration base);
    static constexpr Duration maximumCrashRebuildDelay {86'400};

    static constexpr Duration revealDelay {0.15};
    static constexpr Duration revealFallback {3};
    static constexpr Duration cursorInterval {0.016};
    // The most a lock picture may weigh, as the stage's event allows it.
    static constexpr std::size_t maximumLockPictureBytes = 268'435'456;

    const std::map<std::uint32_t, std::shared_ptr<WallpaperDisplay>>& displays() const { return displays_; }
    const std::map<std::uint32_t, int>& crashRebuilds() const { return crashRebuilds_; }
    const CursorTracker* cursorTracker() const { return cursorTracker_.get(); }
    bool isPollingCoverage() const { return coverageTask_.has_value(); }

private:
    // Settings, pauses and lifecycle.
    void start();
    void tearDown(std::optional<Duration> delay);
    void evaluatePauses();
    void observeMonitor();
    void monitorStateChanged();
    void freezeForLock();
    void setPaused(std::uint32_t id, WallpaperDisplay& display, bool paused, std::optional<PauseReason> reason);

    // Per display.
    // The display's record, or null when the display has none.
    std::shared_ptr<WallpaperDisplay> findDisplay(std::uint32_t id) const;
    void makeDisplay(const DisplayInfo& info);
    void removeDisplay(std::uint32_t id, std::optional<Duration> delay);
    void finishFadeOut(const std::weak_ptr<WallpaperDisplay>& fading);
    void reveal(std::uint32_t id);
    QualitySettings quality(const DisplayInfo& info) const;
    void resendQuality();
    bool rebuildIfHighRefreshFlipped(const WallpaperDisplay& display, const DisplayInfo& info, const QualitySettings& q);
    void screensChanged();
    void handleStageEvent(const StageEvent& event, const DisplayInfo& display);
    void handleStageFailure(StageController::Failure failure, const DisplayInfo& display);
    void hideAndRebuild(std::uint32_t id);
    void scheduleCrashRebuild(std::uint32_t id);
    void rebuildAfterCrash(std::uint32_t id);
    void checkQuarantine();
    void showLockPicture(const Bytes& png, std::uint32_t id);
    void scheduleLockPicture() { scheduleLockPicture(lockPictureDelay); }
    void scheduleLockPicture(Duration delay);
    std::vector<std::uint32_t> framedDisplays() const;
    bool showsFrameOf(std::uint32_t id) const;
    void updateCursorTracking();
    void forwardCursor(const CursorTracker::Event& event);
    void updateCoverageTracking();
    void pollCoverage();
    void sendToAll(const StageCommand& command);

    Observable<bool> isRunning_ {false};
    Observable<std::map<std::uint32_t, PauseReason>> pauseReasons_;
    std::filesystem::path stageDirectory_;
    SystemMonitor& monitor_;
    IsInteractive isInteractive_;
    PlayCommand playCommand_;
    std::shared_ptr<LockScreenWallpaper> lockScreen_;
    std::optional<LookGuard> lookGuard_;
    Scheduler& scheduler_;
    bool wasLocked_;
    bool renderingHeld_ = false;
    bool hasApplied_ = false;
    std::optional<Task> lockPictureTask_;
    bool isQuitting_ = false;
    WallpaperSettings settings_ = WallpaperSettings::defaultValue();
    std::map<std::uint32_t, std::shared_ptr<WallpaperDisplay>> displays_;
    // Removed displays whose window is still fading out.
    std::vector<std::shared_ptr<WallpaperDisplay>> fading_;
    std::optional<Subscription> screenObserver_;
    bool lastReduceMotion_;
    bool lastOnBattery_;
    std::unique_ptr<CursorTracker> cursorTracker_;
    std::optional<std::uint32_t> cursorDisplay_;
    Logger log_;
    std::map<std::uint32_t, int> crashRebuilds_;
    Duration crashRebuildDelay_ {30};
    std::optional<Task> coverageTask_;
    Subscription monitorObservation_;
    Liveness liveness_;
};

}  // namespace murel
