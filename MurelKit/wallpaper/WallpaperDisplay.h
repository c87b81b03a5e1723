#pragma once

#include "platform/DesktopWindow.h"
#include "stage/LookGuard.h"
#include "stage/StageController.h"
#include "support/Task.h"
#include "wallpaper/DisplayInfo.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace murel {

// One display's desktop window and the stage inside it, with what the wallpaper controller has
// decided for them: running or paused, revealed, covered, frozen for the lock screen, a rebuild
// waiting. Main thread only.
class WallpaperDisplay {
public:
    // Undecided until the controller first evaluates the display; that first decision always
    // reaches the stage, whichever it is.
    enum class PauseState { undecided, running, paused };

    // Builds the stage (high refresh is unlocked for the stage's whole life or not at all) and
    // the window that shows it, not yet ordered front.
    WallpaperDisplay(const DisplayInfo& info, bool highRefresh, const std::filesystem::path& stageDirectory, std::optional<LookGuard> lookGuard);
    WallpaperDisplay(const WallpaperDisplay&) = delete;
    WallpaperDisplay& operator=(const WallpaperDisplay&) = delete;

    const DisplayInfo& info() const { return info_; }
    void setInfo(const DisplayInfo& info) { info_ = info; }
    DesktopWindow& window() const { return *window_; }
    StageController& stage() const { return *stage_; }
    // Whether the stage was built with high refresh unlocked; only a new stage changes that.
    bool highRefresh() const { return highRefresh_; }

    PauseState pauseState() const { return pauseState_; }
    bool isPaused() const { return pauseState_ == PauseState::paused; }
    // Told to render; an undecided display is not yet.
    bool isRunning() const { return pauseState_ == PauseState::running; }
    // Whether deciding so changes anything: the first decision always does.
    bool changesWith(bool paused) const;
    // Records the decision and tells the stage: a pause becomes a hold while the host holds
    // rendering, and running again after a lock's freeze wakes the page.
    void setPaused(bool paused, bool renderingHeld);
    // Stops the page at once for the lock screen; the display counts as paused until it runs.
    void freezeForLock();
    bool isFrozenForLock() const { return frozenForLock_; }

    bool isRevealed() const { return revealed_; }
    // The fallback that reveals the page if it never reports its palette.
    void setRevealTask(Task task) { revealTask_ = std::move(task); }
    void markRevealed();
    void setFadeInTask(Task task) { fadeInTask_ = std::move(task); }
    // Hides the window until a rebuild; counted as revealed, so nothing fades this page in.
    void hideForRebuild();

    bool isRebuildScheduled() const { return rebuildTask_ && !rebuildTask_->isCancelled(); }
    void setRebuildTask(Task task) { rebuildTask_ = std::move(task); }
    void clearRebuildTask() { rebuildTask_.reset(); }

    bool isCovered() const { return covered_; }
    void setCovered(bool covered) { covered_ = covered; }

    // Cancels every task and drops the callbacks into the controller, once it lets the display go.
    void detach();
    // Ends the stage and takes the window off the screen.
    void tearDown();

private:
    DisplayInfo info_;
    std::unique_ptr<StageController> stage_;
    std::unique_ptr<DesktopWindow> window_;
    bool highRefresh_;
    PauseState pauseState_ = PauseState::undecided;
    bool frozenForLock_ = false;
    bool revealed_ = false;
    bool covered_ = false;
    std::optional<Task> rebuildTask_;
    std::optional<Task> revealTask_;
    // The fade-in after the reveal delay; cancelled when the window is hidden for a rebuild.
    std::optional<Task> fadeInTask_;
};

}  // namespace murel
