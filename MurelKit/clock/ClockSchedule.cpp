/*
 * Finds redraw dates on a grid of whole intervals.
 */
#include "clock/ClockSchedule.h"

#include <cmath>

namespace murel {

Date ClockSchedule::next(Date after) const
{
    // Example: interval 60. After 125 this gives 180, and after exactly 120 it also gives 180.
    return {(std::floor(after.secondsSinceReferenceDate / interval) + 1) * interval};
}

std::vector<Date> ClockSchedule::entries(Date from, size_t count) const
{
    std::vector<Date> dates;
    Date date = from;
    for (size_t index = 0; index < count; ++index) {
        dates.push_back(date);
        date = next(date);
    }
    return dates;
}

}  // namespace murel
