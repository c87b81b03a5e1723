/*
 * Tracks whether a system screen saver run is in progress by observing its start and stop
 * notifications, and records when the last run ended. Each notice arrives as a closure from the
 * centre, which checks a weak liveness token before calling receive. receive updates the state on
 * the main thread and calls onChange. Two static predicates turn a view's situation into the
 * light-thumbnail decisions.
 */
#include "saver/SaverActivity.h"

#include "support/MainThread.h"

namespace murel {

SaverActivity::SaverActivity(std::shared_ptr<DistributedNotificationCenter> center, std::string startName, std::string stopName)
{
    if (!center)
        return;
    // alive_ dies with this object, so a notice delivered after destruction finds the weak copy
    // expired and does nothing.
    std::weak_ptr<char> alive = alive_;
    // observer(true) makes the start callback and observer(false) the stop callback; the outer
    // lambda only fixes running.
    auto observer = [this, alive](bool running) {
        return [this, alive, running] {
            if (alive.lock())
                receive(running);
        };
    };
    observers_.push_back(center->observe(startName, observer(true)));
    observers_.push_back(center->observe(stopName, observer(false)));
}

SaverActivity& SaverActivity::shared()
{
    // Process-wide by nature: one process follows one system's runs; never released.
    static SaverActivity* activity = new SaverActivity(installedDistributedNotificationCenter(), startName, stopName);
    return *activity;
}

void SaverActivity::receive(bool running)
{
    MainThread::require();
    // A duplicate notice, such as a second start in a row, changes nothing and does not call
    // onChange.
    if (isRunning_ == running)
        return;
    isRunning_ = running;
    // Only a stop stamps the end time; a start leaves the previous lastRunEnded_ in place.
    if (!running)
        lastRunEnded_ = now();
    if (onChange)
        onChange();
}

bool SaverActivity::runsLight(const Situation& situation)
{
    if (situation.isPreview)
        return true;
    return situation.hostShowsThumbnails && situation.settingsOpen && !situation.saverRunning && !situation.shieldShowing;
}

bool SaverActivity::keepsThumbnailOnStop(bool runsLight, bool settingsOpen, std::optional<double> sinceRunEnded)
{
    // With a grace of 2 seconds, a stop 1.5 s after the run ended keeps the thumbnail, while 2.0 s
    // or a negative span keeps nothing.
    return runsLight && settingsOpen && sinceRunEnded && *sinceRunEnded >= 0 && *sinceRunEnded < thumbnailGraceSeconds;
}

}  // namespace murel
