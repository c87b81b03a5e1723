/*
 * Drives the wallpaper's lifecycle from the host's settings and the machine's state. apply
 * compares the new settings with the previous ones and then does one of three things: it tears
 * down, it starts from scratch, or it sends only the changed commands to every display's stage.
 * evaluatePauses is the one place that recomputes each display's pause, from window visibility,
 * coverage and the pause policy, and publishes the reasons. It then switches load sampling, cursor
 * tracking and coverage polling on or off to match. Monitor changes arrive through an observation
 * that monitorStateChanged re-arms after each change it handles.
 */
#include "wallpaper/WallpaperController.h"

#include "machine/PausePolicy.h"
#include "platform/Screens.h"
#include "support/MurelKit.h"
#include "wallpaper/DesktopCoverage.h"

namespace murel {

// The lock, reduce-motion and battery fields start from the current state, so the first monitor
// change is compared with what was true at construction rather than with false.
WallpaperController::WallpaperController(std::filesystem::path stageDirectory, SystemMonitor& monitor, IsInteractive isInteractive,
    PlayCommand playCommand, std::shared_ptr<LockScreenWallpaper> lockScreen, std::optional<LookGuard> lookGuard, Scheduler& scheduler)
    : stageDirectory_(std::move(stageDirectory))
    , monitor_(monitor)
    , isInteractive_(std::move(isInteractive))
    , playCommand_(std::move(playCommand))
    , lockScreen_(std::move(lockScreen))
    , lookGuard_(std::move(lookGuard))
    , scheduler_(scheduler)
    , wasLocked_(monitor.state().sessionLocked)
    , lastReduceMotion_(monitor.state().reduceMotion)
    , lastOnBattery_(monitor.state().onBattery)
    , log_(MurelKit::logger("Wallpaper"))
{
    isWindowVisible = [](const DesktopWindow& window) { return window.isVisible(); };
    readCoverage = [] { return DesktopCoverage::current(); };
    currentDisplays = [] { return DisplayInfo::current(); };
    observeDisplays = [](std::function<void()> handler) { return screenList().observeChanges(std::move(handler)); };
    // Only the monitor is followed here; no window exists until apply starts the controller.
    observeMonitor();
}

WallpaperController::~WallpaperController()
{
    // The subscriptions are dropped before any member goes, so their handlers are not reached
    // during destruction.
    monitorObservation_.reset();
    screenObserver_.reset();
    if (cursorTracker_)
        cursorTracker_->stop();
}

void WallpaperController::apply(const WallpaperSettings& next)
{
    // Runs on the first apply only. When those first settings do not want the picture on the lock
    // screen, a picture left over from before is restored.
    if (!hasApplied_) {
        hasApplied_ = true;
        if (lockScreen_) {
            lockScreen_->removeStaleTemporaries();
            // The record is kept by place, not by display: it comes back whatever displays are connected now.
            if ((!next.isEnabled || !next.showOnLockScreen) && lockScreen_->mayShowOurPicture())
                lockScreen_->restore();
        }
    }
    WallpaperSettings old = settings_;
    settings_ = next;

    bool keepRunning = false;
    // When the lock screen showed our picture and no longer should, the user's picture is restored
    // first. If the wallpaper is also switched off, the fade-out waits restoreSettleDelay (0.8s)
    // so it begins after the restore. Without lockScreen_ this falls through to the plain checks
    // below.
    if (old.showOnLockScreen) {
        if (next.showOnLockScreen && next.isEnabled) {
            keepRunning = true;
        } else if (lockScreen_) {
            lockScreen_->restore();
            if (!next.isEnabled) {
                tearDown(restoreSettleDelay);
                return;
            }
            keepRunning = true;
        }
    }
    // A zero delay still takes the fading path in removeDisplay; only stop, with no delay at all,
    // removes windows at once.
    if (!keepRunning && !next.isEnabled) {
        tearDown(Duration::zero());
        return;
    }
    // start builds every display from settings_, which already holds next, so no field-by-field
    // comparison is needed.
    if (!isRunning()) {
        start();
        return;
    }
    if (next.shaderID != old.shaderID) {
        // Crash counts belong to the previous look, so its back-off does not carry over.
        crashRebuilds_.clear();
        sendToAll(playCommand_(next.shaderID, std::nullopt));
        scheduleLockPicture();
    }
    if (next.showOnLockScreen != old.showOnLockScreen)
        scheduleLockPicture();
    // Quality already carries the speed, so the speed command is sent only when nothing else in
    // the quality changed.
    if (next.tier != old.tier || next.maxFps != old.maxFps || next.cursorEffects != old.cursorEffects || next.batteryMode != old.batteryMode)
        resendQuality();
    else if (next.speed != old.speed)
        sendToAll(StageCommand::speed(next.speed));
    evaluatePauses();
}

void WallpaperController::replay()
{
    // Does nothing while stopped.
    if (!isRunning())
        return;
    sendToAll(playCommand_(settings_.shaderID, std::nullopt));
    scheduleLockPicture();
}

void WallpaperController::snapshot(std::function<void(std::optional<Bytes> png)> completion)
{
    std::shared_ptr<WallpaperDisplay> display;
    auto screens = currentDisplays();
    // The first entry of currentDisplays is taken as the primary display. Failing that, the lowest
    // id in displays_ is used.
    if (!screens.empty())
        display = findDisplay(screens.front().id);
    if (!display && !displays_.empty())
        display = displays_.begin()->second;
    std::shared_ptr<WebView> webView = display ? display->stage().webView() : nullptr;
    if (!webView) {
        // Posted so that completion never runs inside this call when there is nothing to snapshot.
        scheduler_.post([completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    webView->takeSnapshot(std::move(completion));
}

void WallpaperController::holdRendering()
{
    // A second hold is a no-op, and so is a release without a hold.
    if (renderingHeld_)
        return;
    renderingHeld_ = true;
    // Displays that are already paused get the hold here, since evaluatePauses calls setPaused
    // only where changesWith reports a change.
    for (auto& [id, display] : displays_) {
        if (display->isPaused() && !display->isFrozenForLock())
            display->stage().send(StageCommand::hold());
    }
    evaluatePauses();
}

void WallpaperController::releaseRendering()
{
    if (!renderingHeld_)
        return;
    renderingHeld_ = false;
    evaluatePauses();
}

void WallpaperController::stop() { tearDown(std::nullopt); }

std::optional<Duration> WallpaperController::prepareForQuit()
{
    // Set first so that showLockPicture refuses any frame arriving from now on.
    isQuitting_ = true;
    lockPictureTask_.reset();
    for (const auto& [id, display] : displays_)
        display->stage().prepareForQuit();
    if (settings_.showOnLockScreen && lockScreen_) {
        lockScreen_->restore();
        // A frame still being written ends now, and its file goes, rather than after the quit.
        lockScreen_->finishFileWork();
        // A delay is returned only when a restore was actually started.
        return restoreSettleDelay;
    }
    return std::nullopt;
}

void WallpaperController::start()
{
    // Set before the displays are built, because evaluatePauses and scheduleLockPicture below both
    // check isRunning.
    isRunning_.set(true);
    for (const DisplayInfo& info : currentDisplays())
        makeDisplay(info);
    screenObserver_ = observeDisplays(liveness_.guarded([this] { screensChanged(); }));
    evaluatePauses();
    scheduleLockPicture();
}

void WallpaperController::tearDown(std::optional<Duration> delay)
{
    screenObserver_.reset();
    // The ids are copied first because removeDisplay erases entries from displays_.
    std::vector<std::uint32_t> ids;
    for (const auto& [id, display] : displays_)
        ids.push_back(id);
    for (std::uint32_t id : ids)
        removeDisplay(id, delay);
    // Cleared before scheduleLockPicture, so that call only cancels a pending task.
    isRunning_.set(false);
    monitor_.setSamplesLoad(false);
    crashRebuilds_.clear();
    scheduleLockPicture();
    updateCursorTracking();
    updateCoverageTracking();
    pauseReasons_.set({});
}

void WallpaperController::evaluatePauses()
{
    std::map<std::uint32_t, PauseReason> reasons;
    const SystemState& system = monitor_.state();
    for (auto& [id, display] : displays_) {
        // A display counts as hidden when its window is not visible, or when it is covered and
        // pauseWhenCovered is set.
        bool hidden = !isWindowVisible(display->window()) || (settings_.pauseWhenCovered && display->isCovered());
        std::optional<PauseReason> reason = PausePolicy::reason(!hidden, system, settings_);
        if (reason)
            reasons[id] = *reason;
        // A display paused only by the hold gets no entry in reasons.
        bool paused = reason.has_value() || renderingHeld_;
        if (display->changesWith(paused))
            setPaused(id, *display, paused, reason);
    }
    pauseReasons_.set(std::move(reasons));
    // Load sampling depends only on system-wide states, not on whether each display is paused.
    monitor_.setSamplesLoad(isRunning() && !settings_.isManuallyPaused && !system.screensAsleep && !system.sessionLocked && !system.screensaverRunning);
    updateCursorTracking();
    updateCoverageTracking();
}

void WallpaperController::setPaused(std::uint32_t id, WallpaperDisplay& display, bool paused, std::optional<PauseReason> reason)
{
    display.setPaused(paused, renderingHeld_);
    // The log shows the reason's raw value, "held" when only the hold pauses the display, and
    // nothing when it runs.
    std::string why = reason ? std::string(rawValue(*reason)) : paused ? "held" : "";
    log_.info("display {} {} {}", id, paused ? "paused" : "running", why);
}

void WallpaperController::observeMonitor()
{
    monitorObservation_ = trackNextChange({&monitor_.stateSignal()}, liveness_.guarded([this] {
        // Posted, so the handling runs on a later turn of the scheduler rather than inside the
        // signal.
        scheduler_.post(liveness_.guarded([this] { monitorStateChanged(); }));
    }));
}

void WallpaperController::monitorStateChanged()
{
    const SystemState& state = monitor_.state();
    // resendQuality updates both last values, so each change triggers exactly one resend.
    if (state.reduceMotion != lastReduceMotion_ || state.onBattery != lastOnBattery_)
        resendQuality();
    bool locked = monitor_.state().sessionLocked;
    // Only the unlocked-to-locked edge freezes the displays; further changes while locked do not
    // freeze them again.
    if (!wasLocked_ && locked) {
        wasLocked_ = true;
        freezeForLock();
    } else {
        wasLocked_ = locked;
    }
    evaluatePauses();
    // The observation covers the next change only, so it is re-armed on each call.
    observeMonitor();
}

void WallpaperController::freezeForLock()
{
    // Freezing matters only while lock-screen pictures are in use.
    if (!isRunning() || !settings_.showOnLockScreen || !lockScreen_)
        return;
    for (auto& [id, display] : displays_)
        display->freezeForLock();
}

void WallpaperController::sendToAll(const StageCommand& command)
{
    // Displays that are still fading out are no longer in displays_ and get nothing.
    for (auto& [id, display] : displays_)
        display->stage().send(command);
}

}  // namespace murel
