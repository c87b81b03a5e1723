/*
 * Flips the busy flag only after a threshold crossing has held, and resets it.
 */
#include "machine/BusyHysteresis.h"

namespace murel {

bool BusyHysteresis::update(double load, double t)
{
    bool counts = isBusy_ ? load < resumeBelow : load > pauseAbove;
    if (!counts) {
        // Any sample that does not count breaks the run, so the hold starts over. Example: loads
        // of 0.9 at t=0 and t=10 turn the flag busy at t=10.
        crossedAt_.reset();
        return isBusy_;
    }
    if (!crossedAt_)
        crossedAt_ = t;
    if (t - *crossedAt_ >= hold) {
        isBusy_ = !isBusy_;
        crossedAt_.reset();
    }
    return isBusy_;
}

void BusyHysteresis::reset()
{
    isBusy_ = false;
    crossedAt_.reset();
}

}  // namespace murel
