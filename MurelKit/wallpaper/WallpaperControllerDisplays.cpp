// The per-display half of the wallpaper controller: building, revealing and removing a
// display's window and stage, display changes, quality, stage events, lock pictures, the
// cursor and coverage polling.

#include "wallpaper/WallpaperController.h"

#include "content/PNGChunks.h"
#include "support/Numbers.h"
#include "wallpaper/CursorRouting.h"
#include "wallpaper/DesktopCoverage.h"
#include "wallpaper/DisplayDiff.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace murel {

void WallpaperController::setCrashRebuildDelay(Duration base)
{
    // NaN fails every comparison, so it needs its own check. For example, a base of 100000s is
    // stored as 86400s.
    if (std::isnan(base.count()) || base < Duration::zero()) {
        log_.error("crash rebuild delay of {}s refused, keeping {}s", Numbers::format(base.count()), Numbers::format(crashRebuildDelay_.count()));
        return;
    }
    crashRebuildDelay_ = std::min(base, maximumCrashRebuildDelay);
}

QualitySettings WallpaperController::quality(const DisplayInfo& info) const
{
    const SystemState& state = monitor_.state();
    // Tier and frame cap come from the settings' choice for battery or mains power. info.maxFps is
    // the display's own cap.
    WallpaperSettings::Playing playing = settings_.playing(state.onBattery);
    return {playing.tier, playing.maxFps, info.maxFps, state.reduceMotion, settings_.speed, settings_.cursorEffects};
}

std::shared_ptr<WallpaperDisplay> WallpaperController::findDisplay(std::uint32_t id) const
{
    auto found = displays_.find(id);
    return found == displays_.end() ? nullptr : found->second;
}

void WallpaperController::makeDisplay(const DisplayInfo& info)
{
    // A display has one window: one already there goes first, window and stage alike.
    removeDisplay(info.id, std::nullopt);

    // The stage's high-refresh mode is fixed here from the quality at build time; only a rebuild
    // can change it.
    QualitySettings q = quality(info);
    auto display = std::make_shared<WallpaperDisplay>(info, q.wantsHighRefresh(), stageDirectory_, lookGuard_);
    StageController& stage = display->stage();
    DesktopWindow& window = display->window();

    stage.send(StageCommand::quality(q));
    // Quality goes before play, so the first frames already use it. The play command uses a zero
    // transition.
    stage.send(playCommand_(settings_.shaderID, 0));
    if (fadeDuration > 0) {
        window.setAlpha(0);
        // The window stays transparent until the first Palette event or until revealFallback (3s),
        // whichever comes first. reveal ignores the later one.
        display->setRevealTask(Task::after(scheduler_, revealFallback, liveness_.guarded([this, id = info.id] { reveal(id); })));
    } else {
        display->markRevealed();
    }
    // The handlers capture info by value but only use its id, so a later setInfo does not affect
    // them.
    stage.onEvent = liveness_.guarded([this, info](const StageEvent& event) { handleStageEvent(event, info); });
    stage.onFailure = liveness_.guarded([this, info](StageController::Failure failure, const std::string&) { handleStageFailure(failure, info); });
    window.onVisibilityChanged = liveness_.guarded([this] { evaluatePauses(); });
    window.orderFront();
    // The display is stored last; the removeDisplay above has already cleared any older entry
    // under this id.
    displays_[info.id] = std::move(display);
}

void WallpaperController::reveal(std::uint32_t id)
{
    std::shared_ptr<WallpaperDisplay> display = findDisplay(id);
    // The isRevealed check makes the fade-in happen at most once per display.
    if (!display || display->isRevealed())
        return;
    display->markRevealed();
    // A replaced display is never faded in; one hidden for a rebuild cancels the task.
    display->setFadeInTask(Task::after(scheduler_, revealDelay, liveness_.guarded([this, id, weakDisplay = std::weak_ptr<WallpaperDisplay>(display)] {
        auto revealed = weakDisplay.lock();
        if (revealed && findDisplay(id) == revealed)
            revealed->window().animateAlpha(1.0, Duration(fadeDuration), {});
    })));
}

void WallpaperController::removeDisplay(std::uint32_t id, std::optional<Duration> delay)
{
    std::shared_ptr<WallpaperDisplay> display = findDisplay(id);
    if (!display)
        return;
    // The display leaves the map and is detached before any fade, so it no longer counts for
    // pauses, cursor or commands.
    displays_.erase(id);
    display->detach();

    // A fade needs a delay, a positive fadeDuration and a revealed window. An unrevealed window is
    // still transparent and is torn down at once.
    if (delay && fadeDuration > 0 && display->isRevealed()) {
        // Never cancelled: a fade-out always ends in a tear-down. The controller keeps the display
        // while it fades; the animation holds it only weakly, since the window it runs on
        // belongs to the display.
        std::weak_ptr<WallpaperDisplay> fading = display;
        fading_.push_back(std::move(display));
        // The fade duration is captured now. For example, with a 0.8s delay and a 1.2s fade, the
        // tear-down comes about 2s after the call.
        scheduler_.after(*delay, liveness_.guarded([this, fading, duration = Duration(fadeDuration)] {
            if (auto faded = fading.lock())
                faded->window().animateAlpha(0, duration, liveness_.guarded([this, fading] { finishFadeOut(fading); }));
        }));
        return;
    }
    display->tearDown();
}

void WallpaperController::finishFadeOut(const std::weak_ptr<WallpaperDisplay>& fading)
{
    auto faded = fading.lock();
    if (!faded)
        return;
    faded->tearDown();
    // Released on the next turn: the completion may run inside the window's own call.
    scheduler_.post(liveness_.guarded([this, released = faded.get()] {
        // The entry is found by pointer identity, because the lambda keeps only a raw pointer.
        std::erase_if(fading_, [released](const std::shared_ptr<WallpaperDisplay>& display) { return display.get() == released; });
    }));
}

void WallpaperController::screensChanged()
{
    std::vector<DisplayInfo> current = currentDisplays();
    std::vector<DisplayInfo> old;
    for (const auto& [id, display] : displays_)
        old.push_back(display->info());
    // The known infos of the displays are compared with what the window system reports now.
    DisplayDiff diff = DisplayDiff::between(old, current);
    if (diff.isEmpty())
        return;

    for (std::uint32_t id : diff.removed)
        removeDisplay(id, std::nullopt);
    bool rebuilt = false;
    // When any display is added, every window and stage is rebuilt from current, not only the new
    // ones.
    if (!diff.added.empty()) {
        std::vector<std::uint32_t> remaining;
        for (const auto& [id, display] : displays_)
            remaining.push_back(id);
        for (std::uint32_t id : remaining)
            removeDisplay(id, std::nullopt);
        for (const DisplayInfo& info : current)
            makeDisplay(info);
        rebuilt = true;
    } else {
        // Changed displays keep their stage unless their high-refresh need flipped. Otherwise only
        // frame, info and quality are updated.
        for (const DisplayInfo& info : diff.changed) {
            std::shared_ptr<WallpaperDisplay> display = findDisplay(info.id);
            if (!display)
                continue;
            QualitySettings q = quality(info);
            if (rebuildIfHighRefreshFlipped(*display, info, q)) {
                rebuilt = true;
                continue;
            }
            display->setInfo(info);
            display->window().setFrame(info.frame, DesktopWindow::Redraw::now);
            display->stage().send(StageCommand::quality(q));
        }
    }
    // Only fresh stages need a new lock picture; updated ones keep showing theirs.
    if (rebuilt)
        scheduleLockPicture();
    log_.info("displays: +{} -{} ~{}", diff.added.size(), diff.removed.size(), diff.changed.size());
    evaluatePauses();
}

void WallpaperController::resendQuality()
{
    // These are recorded first so that monitorStateChanged compares against what is being sent
    // now.
    lastReduceMotion_ = monitor_.state().reduceMotion;
    lastOnBattery_ = monitor_.state().onBattery;
    // The list is copied, because a rebuild removes and reinserts entries in displays_.
    std::vector<std::shared_ptr<WallpaperDisplay>> current;
    for (const auto& [id, display] : displays_)
        current.push_back(display);
    bool rebuilt = false;
    for (const auto& display : current) {
        DisplayInfo info = display->info();
        if (rebuildIfHighRefreshFlipped(*display, info, quality(info)))
            rebuilt = true;
    }
    if (rebuilt)
        scheduleLockPicture();
    // This goes over the map as it now stands, rebuilt displays included.
    for (auto& [id, display] : displays_)
        display->stage().send(StageCommand::quality(quality(display->info())));
}

// A stage unlocks high refresh only when it is made, so a display whose quality asks for the
// other side than its stage was built with gets a new window and stage, from info.
bool WallpaperController::rebuildIfHighRefreshFlipped(const WallpaperDisplay& display, const DisplayInfo& info, const QualitySettings& q)
{
    if (q.wantsHighRefresh() == display.highRefresh())
        return false;
    removeDisplay(info.id, std::nullopt);
    makeDisplay(info);
    return true;
}

void WallpaperController::handleStageEvent(const StageEvent& event, const DisplayInfo& display)
{
    // The first Palette event is what triggers the fade-in.
    if (event.is<StageEvent::Palette>()) {
        reveal(display.id);
    } else if (const auto* picture = event.as<StageEvent::LockPicture>()) {
        showLockPicture(picture->png, display.id);
    } else if (const auto* error = event.as<StageEvent::Error>()) {
        log_.error("display {} stage error {}: {}", display.id, error->code, privately(error->message));
        // Only a lost stage triggers a quarantine check; other errors are just logged.
        if (error->failure() == StageFailure::lost)
            checkQuarantine();
    }
}

void WallpaperController::handleStageFailure(StageController::Failure failure, const DisplayInfo& display)
{
    switch (failure) {
    // A repeated crash may be caused by a quarantined item, so that is checked before the back-off
    // rebuild.
    case StageController::Failure::crashedRepeatedly:
        checkQuarantine();
        scheduleCrashRebuild(display.id);
        return;
    case StageController::Failure::offlineRules:
        // The display is hidden first and then rebuilt on the same back-off as a crash.
        hideAndRebuild(display.id);
        return;
    }
}

void WallpaperController::hideAndRebuild(std::uint32_t id)
{
    std::shared_ptr<WallpaperDisplay> display = findDisplay(id);
    if (!display)
        return;
    display->hideForRebuild();
    scheduleCrashRebuild(id);
}

void WallpaperController::scheduleCrashRebuild(std::uint32_t id)
{
    std::shared_ptr<WallpaperDisplay> display = findDisplay(id);
    // At most one rebuild is pending per display; further failures wait for it.
    if (!display || display->isRebuildScheduled())
        return;
    int earlier = crashRebuilds_[id];
    crashRebuilds_[id] = earlier + 1;
    // The delay is base times 2 to the power min(earlier, 6). With a 30s base: 30, 60, 120, and so
    // on, up to 1920s from the seventh rebuild on. Counts reset only on a shader change or a
    // tear-down.
    Duration delay = crashRebuildDelay_ * std::pow(2.0, std::min(earlier, 6));
    log_.error("display {} stage keeps crashing, rebuilding in {}s", id, Numbers::wholePart(delay.count()));
    display->setRebuildTask(Task::after(scheduler_, delay, liveness_.guarded([this, id] { rebuildAfterCrash(id); })));
}

void WallpaperController::rebuildAfterCrash(std::uint32_t id)
{
    // The task is cleared first, so a new failure can schedule another rebuild.
    if (auto display = findDisplay(id))
        display->clearRebuildTask();
    if (!isRunning())
        return;
    std::vector<DisplayInfo> current = currentDisplays();
    auto info = std::find_if(current.begin(), current.end(), [id](const DisplayInfo& display) { return display.id == id; });
    // The rebuild is skipped when the display is no longer connected. Otherwise it uses the
    // current info, not the stored one.
    if (info == current.end())
        return;
    DisplayInfo display = *info;
    removeDisplay(id, std::nullopt);
    makeDisplay(display);
    evaluatePauses();
    scheduleLockPicture();
}

void WallpaperController::checkQuarantine()
{
    static constexpr std::string_view itemPrefix = "item:";
    // Only selections with the "item:" prefix are checked. For example, "item:abc" is looked up as
    // "abc".
    if (!lookGuard_ || !settings_.shaderID.starts_with(itemPrefix))
        return;
    std::string itemID = settings_.shaderID.substr(itemPrefix.size());
    if (!lookGuard_->sweep().contains(itemID))
        return;
    replay();
    if (onLookQuarantined)
        onLookQuarantined();
}

void WallpaperController::showLockPicture(const Bytes& png, std::uint32_t id)
{
    if (!isRunning() || isQuitting_ || !settings_.showOnLockScreen || !lockScreen_ || !showsFrameOf(id))
        return;
    // The frame must start with the PNG signature and be at most 268435456 bytes.
    if (!PNGChunks::hasSignature(png) || png.size() > maximumLockPictureBytes) {
        log_.error("display {} sent a lock picture that is no PNG of at most {} bytes; dropped", id, maximumLockPictureBytes);
        return;
    }
    // The service itself throws away a picture that a restore overtook.
    lockScreen_->show(png, id, liveness_.guarded([this](LockScreenWallpaper::ShowResult result) {
        // Asked again later, so that a settings folder that becomes writable gets the pictures;
        // a tear-down or the lock-screen setting going off cancels or refuses the request.
        if (result == LockScreenWallpaper::ShowResult::originalNotRecorded)
            scheduleLockPicture(lockPictureRetryDelay);
    }));
}

void WallpaperController::scheduleLockPicture(Duration delay)
{
    // Each call cancels the pending request, so only the latest delay counts.
    lockPictureTask_.reset();
    if (!isRunning() || !settings_.showOnLockScreen || !lockScreen_)
        return;
    lockPictureTask_ = Task::after(scheduler_, delay, liveness_.guarded([this] {
        // Nothing is requested while the session is locked and the displays are frozen.
        if (wasLocked_)
            return;
        bool loading = false;
        for (std::uint32_t id : framedDisplays()) {
            auto display = findDisplay(id);
            if (!display)
                continue;
            // A page that is still loading drops the request, and nothing would ask again.
            if (display->stage().isReady())
                display->stage().send(StageCommand::prepareLockPicture());
            else
                loading = true;
        }
        // Another full lockPictureDelay is waited when any framed display was still loading. The
        // displays that were ready then get the request again.
        if (loading)
            scheduler_.post(liveness_.guarded([this] { scheduleLockPicture(); }));
    }));
}

// The current displays whose frames are shown, in the window system's order (the primary one
// first): where every display shares the pictures, only the first one's.
std::vector<std::uint32_t> WallpaperController::framedDisplays() const
{
    std::vector<std::uint32_t> ids;
    for (const DisplayInfo& info : currentDisplays())
        ids.push_back(info.id);
    // lockScreen_ must be set; both callers check it before getting here.
    return lockScreen_->framedDisplays(ids);
}

bool WallpaperController::showsFrameOf(std::uint32_t id) const
{
    auto framed = framedDisplays();
    return std::find(framed.begin(), framed.end(), id) != framed.end();
}

void WallpaperController::updateCursorTracking()
{
    bool someRender = std::any_of(displays_.begin(), displays_.end(), [](const auto& pair) { return pair.second->isRunning(); });
    // The tracker runs only while the wallpaper runs, cursor effects are on, the shader is
    // interactive and at least one display renders.
    bool wanted = isRunning() && settings_.cursorEffects && isInteractive_(settings_.shaderID) && someRender;
    if (wanted && !cursorTracker_) {
        cursorTracker_ = std::make_unique<CursorTracker>(cursorInterval, liveness_.guarded([this](const CursorTracker::Event& event) { forwardCursor(event); }),
            pointer(), scheduler_);
        cursorTracker_->start();
    } else if (!wanted && cursorTracker_) {
        cursorTracker_->stop();
        cursorTracker_.reset();
        // The display the cursor was last over gets pointerLeave, so its effect does not stay
        // stuck.
        if (cursorDisplay_) {
            if (auto display = findDisplay(*cursorDisplay_))
                display->stage().send(StageCommand::pointerLeave());
        }
        cursorDisplay_.reset();
    }
}

void WallpaperController::forwardCursor(const CursorTracker::Event& event)
{
    std::map<std::uint32_t, Rect> frames;
    std::set<std::uint32_t> notRendering;
    // The frames and the set of non-rendering displays are taken fresh for each event, so routing
    // sees the current displays.
    for (const auto& [id, display] : displays_) {
        frames[id] = display->info().frame;
        if (!display->isRunning())
            notRendering.insert(id);
    }
    std::optional<CursorLocation> location = CursorMapping::locate(event.point, frames);
    auto commands = CursorRouting::commands(location, event.kind == CursorTracker::Event::Kind::down, cursorDisplay_, notRendering);
    // cursorDisplay_ is cleared when the point lies on no display, so the next event routes from
    // there.
    cursorDisplay_ = location ? std::optional(location->displayID) : std::nullopt;
    for (auto& [id, command] : commands) {
        if (auto display = findDisplay(id))
            display->stage().send(command);
    }
}

void WallpaperController::updateCoverageTracking()
{
    const SystemState& state = monitor_.state();
    // These are the load-sampling conditions plus pauseWhenCovered.
    bool wanted = isRunning() && settings_.pauseWhenCovered && !settings_.isManuallyPaused && !state.screensAsleep && !state.sessionLocked
        && !state.screensaverRunning;
    if (wanted && !coverageTask_)
        coverageTask_ = Task::after(scheduler_, Duration::zero(), liveness_.guarded([this] { pollCoverage(); }));
    else if (!wanted)
        coverageTask_.reset();
    // Covered flags are cleared only when coverage stops mattering. A pause for sleep or lock
    // keeps the last known state.
    if (!(isRunning() && settings_.pauseWhenCovered)) {
        for (auto& [id, display] : displays_)
            display->setCovered(false);
    }
}

void WallpaperController::pollCoverage()
{
    std::map<std::uint32_t, double> shares = readCoverage();
    bool changed = false;
    for (auto& [id, display] : displays_) {
        auto share = shares.find(id);
        // A display missing from the shares counts as 0. The previous covered state is passed
        // along with the share.
        bool covered = DesktopCoverage::isCovered(share == shares.end() ? 0 : share->second, display->isCovered());
        if (covered != display->isCovered()) {
            display->setCovered(covered);
            changed = true;
        }
    }
    if (changed)
        evaluatePauses();
    // The evaluation may have ended the polling.
    if (coverageTask_)
        coverageTask_ = Task::after(scheduler_, coverageInterval, liveness_.guarded([this] { pollCoverage(); }), coverageInterval / 4);
}

}  // namespace murel
