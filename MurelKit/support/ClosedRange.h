#pragma once

#include <algorithm>

namespace murel {

// The numbers from lowerBound to upperBound, both included.
struct ClosedRange {
    double lowerBound = 0;
    double upperBound = 0;

    bool contains(double value) const { return value >= lowerBound && value <= upperBound; }
    // A value at or below the lower bound becomes it; one above the upper bound becomes that.
    double clamped(double value) const { return value <= lowerBound ? lowerBound : value > upperBound ? upperBound : value; }

    bool operator==(const ClosedRange&) const = default;
};

}  // namespace murel
