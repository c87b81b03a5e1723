/*
 * Keeps one display's wallpaper state and turns each pause decision into one StageCommand for its
 * stage. The constructor builds the StageController and the window, then puts the stage's web view
 * in the window. freezeForLock sets a flag that the next resume consumes. detach and
 * hideForRebuild reset pending tasks, and tearDown ends the stage before emptying the window.
 */
#include "wallpaper/WallpaperDisplay.h"

#include "stage/StageCommand.h"
#include "wallpaper/WallpaperWindow.h"

namespace murel {

WallpaperDisplay::WallpaperDisplay(const DisplayInfo& info, bool highRefresh, const std::filesystem::path& stageDirectory, std::optional<LookGuard> lookGuard)
    : info_(info)
    , stage_(std::make_unique<StageController>(stageDirectory, StageController::Options {.unlockHighRefresh = highRefresh, .lookGuard = std::move(lookGuard)}))
    , window_(WallpaperWindow::make(info.frame))
    , highRefresh_(highRefresh)
{
    window_->setContent(stage_->makeWebView()->nativeView());
}

bool WallpaperDisplay::changesWith(bool paused) const
{
    // Undecided differs from both values, so the first call returns true either way.
    return pauseState_ != (paused ? PauseState::paused : PauseState::running);
}

void WallpaperDisplay::setPaused(bool paused, bool renderingHeld)
{
    pauseState_ = paused ? PauseState::paused : PauseState::running;
    if (paused) {
        stage_->send(renderingHeld ? StageCommand::hold() : StageCommand::pause());
    } else {
        // Only the first resume after freezeForLock sends wake; clearing the flag makes later
        // resumes send resume.
        stage_->send(frozenForLock_ ? StageCommand::wake() : StageCommand::resume());
        frozenForLock_ = false;
    }
}

void WallpaperDisplay::freezeForLock()
{
    pauseState_ = PauseState::paused;
    frozenForLock_ = true;
    stage_->send(StageCommand::freeze());
}

void WallpaperDisplay::markRevealed()
{
    revealed_ = true;
    revealTask_.reset();
}

void WallpaperDisplay::hideForRebuild()
{
    revealTask_.reset();
    fadeInTask_.reset();
    revealed_ = true;
    window_->setAlpha(0);
}

void WallpaperDisplay::detach()
{
    rebuildTask_.reset();
    revealTask_.reset();
    fadeInTask_.reset();
    window_->onVisibilityChanged = nullptr;
    stage_->onEvent = nullptr;
    stage_->onFailure = nullptr;
}

void WallpaperDisplay::tearDown()
{
    stage_->tearDown();
    window_->orderOut();
    window_->setContent(std::nullopt);
}

}  // namespace murel
