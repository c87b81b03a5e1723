// The per-display half of the wallpaper controller: building, revealing and removing a
// display's window and stage, display changes, quality, stage events, lock pictures, the
// cursor and coverage polling.

#include "wallpaper/WallpaperController.h"

#include "support/Numbers.h"
#include "wallpaper/CursorRouting.h"
#include "wallpaper/DesktopCoverage.h"
#include "wallpaper/DisplayDiff.h"
#include "wallpaper/WallpaperWindow.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace murel {

namespace {

constexpr std::uint8_t pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool isPNG(const Bytes& data)
{
    return data.size() >= sizeof(pngSignature) && std::equal(std::begin(pngSignature), std::end(pngSignature), data.begin());
}

// The base is bounded where it is set; this only keeps the conversion defined whatever comes.
long long wholeSeconds(Duration duration)
{
    constexpr double limit = 9.2e18;
    double seconds = duration.count();
    if (std::isnan(seconds))
        return 0;
    return static_cast<long long>(std::clamp(seconds, -limit, limit));
}

}  // namespace

void WallpaperController::setCrashRebuildDelay(Duration base)
{
    if (std::isnan(base.count()) || base < Duration::zero()) {
        log_.error("crash rebuild delay of {}s refused, keeping {}s", Numbers::format(base.count()), Numbers::format(crashRebuildDelay_.count()));
        return;
    }
    crashRebuildDelay_ = std::min(base, maximumCrashRebuildDelay);
}

QualitySettings WallpaperController::quality(const DisplayInfo& info) const
{
    const SystemState& state = monitor_.state();
    WallpaperSettings::Playing playing = settings_.playing(state.onBattery);
    return {playing.tier, playing.maxFps, info.maxFps, state.reduceMotion, settings_.speed, settings_.cursorEffects};
}

void WallpaperController::makeEntry(const DisplayInfo& info)
{
    // A display has one window: an entry already there goes first, window and stage alike.
    removeEntry(info.id, std::nullopt);

    QualitySettings q = quality(info);
    auto entry = std::make_shared<Entry>();
    entry->info = info;
    entry->highRefresh = q.wantsHighRefresh();
    entry->stage = std::make_unique<StageController>(stageDirectory_, StageController::Options {.unlockHighRefresh = entry->highRefresh, .lookGuard = lookGuard_});
    entry->window = WallpaperWindow::make(info.frame);
    entry->window->setContent(entry->stage->makeWebView()->nativeView());

    entry->stage->send(StageCommand::quality(q));
    entry->stage->send(playCommand_(settings_.shaderID, 0));
    if (fadeDuration > 0) {
        entry->window->setAlpha(0);
        entry->revealTask = Task::after(scheduler_, revealFallback, liveness_.guarded([this, id = info.id] { reveal(id); }));
    } else {
        entry->revealed = true;
    }
    entry->stage->onEvent = liveness_.guarded([this, info](const StageEvent& event) { handleStageEvent(event, info); });
    entry->stage->onFailure = liveness_.guarded([this, info](StageController::Failure failure, const std::string&) { handleStageFailure(failure, info); });
    entry->window->onVisibilityChanged = liveness_.guarded([this] { evaluatePauses(); });
    entry->window->orderFront();
    displays_[info.id] = std::move(entry);
}

void WallpaperController::reveal(std::uint32_t id)
{
    auto found = displays_.find(id);
    if (found == displays_.end() || found->second->revealed)
        return;
    std::shared_ptr<Entry> entry = found->second;
    entry->revealed = true;
    entry->revealTask.reset();
    // A replaced entry is never faded in; one hidden for a rebuild cancels the task.
    entry->fadeInTask = Task::after(scheduler_, revealDelay, liveness_.guarded([this, id, weakEntry = std::weak_ptr<Entry>(entry)] {
        auto revealed = weakEntry.lock();
        auto current = displays_.find(id);
        if (revealed && current != displays_.end() && current->second == revealed)
            revealed->window->animateAlpha(1.0, Duration(fadeDuration), {});
    }));
}

void WallpaperController::removeEntry(std::uint32_t id, std::optional<Duration> delay)
{
    auto found = displays_.find(id);
    if (found == displays_.end())
        return;
    std::shared_ptr<Entry> entry = std::move(found->second);
    displays_.erase(found);
    entry->rebuildTask.reset();
    entry->revealTask.reset();
    entry->fadeInTask.reset();
    entry->window->onVisibilityChanged = nullptr;
    entry->stage->onEvent = nullptr;
    entry->stage->onFailure = nullptr;

    if (delay && fadeDuration > 0 && entry->revealed) {
        // Never cancelled: a fade-out always ends in a tear-down. The controller keeps the entry
        // while it fades; the animation holds it only weakly, since the window it runs on
        // belongs to the entry.
        std::weak_ptr<Entry> fading = entry;
        fading_.push_back(std::move(entry));
        scheduler_.after(*delay, liveness_.guarded([this, fading, duration = Duration(fadeDuration)] {
            if (auto faded = fading.lock())
                faded->window->animateAlpha(0, duration, liveness_.guarded([this, fading] { finishFadeOut(fading); }));
        }));
        return;
    }
    finishRemoval(*entry);
}

void WallpaperController::finishRemoval(Entry& entry)
{
    entry.stage->tearDown();
    entry.window->orderOut();
    entry.window->setContent(std::nullopt);
}

void WallpaperController::finishFadeOut(const std::weak_ptr<Entry>& fading)
{
    auto faded = fading.lock();
    if (!faded)
        return;
    finishRemoval(*faded);
    // Released on the next turn: the completion may run inside the window's own call.
    scheduler_.post(liveness_.guarded([this, released = faded.get()] {
        std::erase_if(fading_, [released](const std::shared_ptr<Entry>& entry) { return entry.get() == released; });
    }));
}

void WallpaperController::screensChanged()
{
    std::vector<DisplayInfo> current = currentDisplays();
    std::vector<DisplayInfo> old;
    for (const auto& [id, entry] : displays_)
        old.push_back(entry->info);
    DisplayDiff diff = DisplayDiff::between(old, current);
    if (diff.isEmpty())
        return;

    for (std::uint32_t id : diff.removed)
        removeEntry(id, std::nullopt);
    bool rebuilt = false;
    if (!diff.added.empty()) {
        std::vector<std::uint32_t> remaining;
        for (const auto& [id, entry] : displays_)
            remaining.push_back(id);
        for (std::uint32_t id : remaining)
            removeEntry(id, std::nullopt);
        for (const DisplayInfo& info : current)
            makeEntry(info);
        rebuilt = true;
    } else {
        for (const DisplayInfo& info : diff.changed) {
            auto found = displays_.find(info.id);
            if (found == displays_.end())
                continue;
            std::shared_ptr<Entry> entry = found->second;
            QualitySettings q = quality(info);
            if (q.wantsHighRefresh() != entry->highRefresh) {
                removeEntry(info.id, std::nullopt);
                makeEntry(info);
                rebuilt = true;
                continue;
            }
            entry->info = info;
            entry->window->setFrame(info.frame, true);
            entry->stage->send(StageCommand::quality(q));
        }
    }
    if (rebuilt)
        scheduleLockPicture();
    log_.info("displays: +{} -{} ~{}", diff.added.size(), diff.removed.size(), diff.changed.size());
    evaluatePauses();
}

void WallpaperController::resendQuality()
{
    lastReduceMotion_ = monitor_.state().reduceMotion;
    lastOnBattery_ = monitor_.state().onBattery;
    std::vector<DisplayInfo> flipped;
    for (const auto& [id, entry] : displays_) {
        if (quality(entry->info).wantsHighRefresh() != entry->highRefresh)
            flipped.push_back(entry->info);
    }
    for (const DisplayInfo& info : flipped) {
        removeEntry(info.id, std::nullopt);
        makeEntry(info);
    }
    if (!flipped.empty())
        scheduleLockPicture();
    for (auto& [id, entry] : displays_)
        entry->stage->send(StageCommand::quality(quality(entry->info)));
}

void WallpaperController::handleStageEvent(const StageEvent& event, const DisplayInfo& display)
{
    if (event.is<StageEvent::Palette>()) {
        reveal(display.id);
    } else if (const auto* picture = event.as<StageEvent::LockPicture>()) {
        showLockPicture(picture->png, display.id);
    } else if (const auto* error = event.as<StageEvent::Error>()) {
        log_.error("display {} stage error {}: {}", display.id, error->code, privately(error->message));
        if (error->failure() == StageFailure::lost)
            checkQuarantine();
    }
}

void WallpaperController::handleStageFailure(StageController::Failure failure, const DisplayInfo& display)
{
    switch (failure) {
    case StageController::Failure::crashedRepeatedly:
        checkQuarantine();
        scheduleCrashRebuild(display.id);
        return;
    case StageController::Failure::offlineRules:
        hideAndRebuild(display.id);
        return;
    }
}

void WallpaperController::hideAndRebuild(std::uint32_t id)
{
    auto found = displays_.find(id);
    if (found == displays_.end())
        return;
    Entry& entry = *found->second;
    entry.revealTask.reset();
    entry.fadeInTask.reset();
    entry.revealed = true;
    entry.window->setAlpha(0);
    scheduleCrashRebuild(id);
}

void WallpaperController::scheduleCrashRebuild(std::uint32_t id)
{
    auto found = displays_.find(id);
    if (found == displays_.end() || (found->second->rebuildTask && !found->second->rebuildTask->isCancelled()))
        return;
    int earlier = crashRebuilds_[id];
    crashRebuilds_[id] = earlier + 1;
    Duration delay = crashRebuildDelay_ * std::pow(2.0, std::min(earlier, 6));
    log_.error("display {} stage keeps crashing, rebuilding in {}s", id, wholeSeconds(delay));
    found->second->rebuildTask = Task::after(scheduler_, delay, liveness_.guarded([this, id] { rebuildAfterCrash(id); }));
}

void WallpaperController::rebuildAfterCrash(std::uint32_t id)
{
    if (auto found = displays_.find(id); found != displays_.end())
        found->second->rebuildTask.reset();
    if (!isRunning())
        return;
    std::vector<DisplayInfo> current = currentDisplays();
    auto info = std::find_if(current.begin(), current.end(), [id](const DisplayInfo& display) { return display.id == id; });
    if (info == current.end())
        return;
    DisplayInfo display = *info;
    removeEntry(id, std::nullopt);
    makeEntry(display);
    evaluatePauses();
    scheduleLockPicture();
}

void WallpaperController::checkQuarantine()
{
    static constexpr std::string_view itemPrefix = "item:";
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
    if (!isRunning() || isQuitting_ || !settings_.showOnLockScreen || !lockScreen_)
        return;
    if (!isPNG(png) || png.size() > maximumLockPictureBytes) {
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
    lockPictureTask_.reset();
    if (!isRunning() || !settings_.showOnLockScreen || !lockScreen_)
        return;
    lockPictureTask_ = Task::after(scheduler_, delay, liveness_.guarded([this] {
        if (!wasLocked_)
            sendToAll(StageCommand::prepareLockPicture());
    }));
}

void WallpaperController::updateCursorTracking()
{
    bool someRender = std::any_of(displays_.begin(), displays_.end(), [](const auto& pair) { return pair.second->paused == false; });
    bool wanted = isRunning() && settings_.cursorEffects && isInteractive_(settings_.shaderID) && someRender;
    if (wanted && !cursorTracker_) {
        cursorTracker_ = std::make_unique<CursorTracker>(cursorInterval, liveness_.guarded([this](const CursorTracker::Event& event) { forwardCursor(event); }),
            pointer(), scheduler_);
        cursorTracker_->start();
    } else if (!wanted && cursorTracker_) {
        cursorTracker_->stop();
        cursorTracker_.reset();
        if (cursorDisplay_) {
            if (auto found = displays_.find(*cursorDisplay_); found != displays_.end())
                found->second->stage->send(StageCommand::pointerLeave());
        }
        cursorDisplay_.reset();
    }
}

void WallpaperController::forwardCursor(const CursorTracker::Event& event)
{
    std::map<std::uint32_t, Rect> frames;
    std::set<std::uint32_t> notRendering;
    for (const auto& [id, entry] : displays_) {
        frames[id] = entry->info.frame;
        if (entry->paused != false)
            notRendering.insert(id);
    }
    std::optional<CursorLocation> location = CursorMapping::locate(event.point, frames);
    auto commands = CursorRouting::commands(location, event.kind == CursorTracker::Event::Kind::down, cursorDisplay_, notRendering);
    cursorDisplay_ = location ? std::optional(location->displayID) : std::nullopt;
    for (auto& [id, command] : commands) {
        if (auto found = displays_.find(id); found != displays_.end())
            found->second->stage->send(command);
    }
}

void WallpaperController::updateCoverageTracking()
{
    const SystemState& state = monitor_.state();
    bool wanted = isRunning() && settings_.pauseWhenCovered && !settings_.isManuallyPaused && !state.screensAsleep && !state.sessionLocked
        && !state.screensaverRunning;
    if (wanted && !coverageTask_)
        coverageTask_ = Task::after(scheduler_, Duration::zero(), liveness_.guarded([this] { pollCoverage(); }));
    else if (!wanted)
        coverageTask_.reset();
    if (!(isRunning() && settings_.pauseWhenCovered)) {
        for (auto& [id, entry] : displays_)
            entry->covered = false;
    }
}

void WallpaperController::pollCoverage()
{
    std::map<std::uint32_t, double> shares = readCoverage();
    bool changed = false;
    for (auto& [id, entry] : displays_) {
        auto share = shares.find(id);
        bool covered = DesktopCoverage::isCovered(share == shares.end() ? 0 : share->second, entry->covered);
        if (covered != entry->covered) {
            entry->covered = covered;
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
