#pragma once

#include <optional>

namespace murel {

// Turns a series of loads into a steady busy flag: the flag flips only after the load has kept
// to the far side of its threshold for `hold` seconds without a break.
struct BusyHysteresis {
    double pauseAbove = 0.8;
    double resumeBelow = 0.6;
    double hold = 10.0;  // seconds

    bool isBusy() const { return isBusy_; }

    // Takes a load measured at time t (seconds on the caller's clock); returns the flag.
    bool update(double load, double t);
    void reset();

    bool operator==(const BusyHysteresis&) const = default;

private:
    bool isBusy_ = false;
    std::optional<double> crossedAt_;  // first sample of the current run of counting loads
};

}  // namespace murel
