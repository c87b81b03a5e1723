#pragma once

#include "clock/ClockSettings.h"
#include "support/Date.h"

#include <cstddef>
#include <vector>

namespace murel {

// The dates the clock redraws at: its start, then every whole interval counted from the
// reference date.
struct ClockSchedule {
    double interval = 60;  // seconds

    static ClockSchedule of(const ClockSettings& settings) { return {settings.showSeconds ? 1.0 : 60.0}; }

    // The first whole multiple of the interval after the date.
    Date next(Date after) const;
    // The start date and the count - 1 dates after it.
    std::vector<Date> entries(Date from, size_t count) const;

    bool operator==(const ClockSchedule&) const = default;
};

}  // namespace murel
