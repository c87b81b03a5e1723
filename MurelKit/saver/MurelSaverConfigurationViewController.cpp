/*
 * Numbers each presentation of the sheet and ties every scheduled step to that number. Checks at
 * 0.3 s and 0.6 s end the sheet while it is shown and the editor is not yet open, and at 1 s the
 * editor opens. Appearing posts an end request, and disappearing opens the editor. Steps carrying
 * an older number do nothing, and opened_ records the last presentation whose editor was opened,
 * so the editor opens at most once per presentation. Callbacks guarded by liveness_ do nothing
 * once the controller is gone.
 */
#include "saver/MurelSaverConfigurationViewController.h"

#include "platform/Scheduler.h"
#include "support/MainThread.h"
#include "support/MurelKit.h"

namespace murel {

MurelSaverConfigurationViewController::MurelSaverConfigurationViewController(URLOpener& opener,
    std::function<void()> configureSheetDidEnd, bool quiet)
    : log_(MurelKit::logger("Saver"))
    , opener_(opener)
    , configureSheetDidEnd_(std::move(configureSheetDidEnd))
{
    if (!quiet)
        log_.info("options sheet created");
}

void MurelSaverConfigurationViewController::configureSheetWillPresent()
{
    MainThread::require();
    // Pre-incrementing makes the first presentation 1, so opened_ starting at 0 means the editor
    // has not been opened yet.
    std::int64_t n = ++presentation_;
    log_.info("options sheet will present ({})", n);
    // Never cancelled: a later presentation makes these do nothing.
    Scheduler& scheduler = mainScheduler();
    scheduler.after(Duration(0.3), liveness_.guarded([this, n] { endWhileShown(n); }));
    scheduler.after(Duration(0.6), liveness_.guarded([this, n] { endWhileShown(n); }));
    scheduler.after(Duration(1.0), liveness_.guarded([this, n] { openEditor(n); }));
}

void MurelSaverConfigurationViewController::endWhileShown(std::int64_t n)
{
    // For example, with presentation 2 and opened_ 1, a shown sheet is ended. Once openEditor sets
    // opened_ to 2, the remaining checks do nothing.
    if (n == presentation_ && opened_ < n && isShown_)
        endSheet(n);
}

void MurelSaverConfigurationViewController::viewDidAppear()
{
    MainThread::require();
    isShown_ = true;
    std::int64_t n = presentation_;
    // The end request runs on a later turn of the main queue. It captures n, so a newer
    // presentation in the meantime turns it into a no-op.
    mainScheduler().post(liveness_.guarded([this, n] { endSheet(n); }));
}

void MurelSaverConfigurationViewController::viewDidDisappear()
{
    MainThread::require();
    isShown_ = false;
    log_.info("options sheet gone ({})", presentation_);
    // If the 1 s timer fires later, opened_ >= n stops a second opening.
    openEditor(presentation_);
}

void MurelSaverConfigurationViewController::endSheet(std::int64_t n)
{
    if (n != presentation_)
        return;
    log_.info("options sheet ends ({})", n);
    if (configureSheetDidEnd_)
        configureSheetDidEnd_();
}

void MurelSaverConfigurationViewController::openEditor(std::int64_t n)
{
    // Rejects both older presentations and presentations whose editor was already opened.
    if (n != presentation_ || opened_ >= n)
        return;
    opened_ = n;
    log_.info("options open Murel's editor ({})", n);
    // A scheme nobody handles is not retried: the presentation counts as opened.
    opener_.open(editorURL);
}

}  // namespace murel
