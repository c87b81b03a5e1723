#pragma once

#include "support/RawValue.h"

namespace murel {

// Why one display's stage does not render, in the order the pause policy tests them.
enum class PauseReason {
    manual,
    hidden,
    screensAsleep,
    locked,
    screensaver,
    lowPower,
    thermal,
    busy,
    battery,
};

template<>
struct RawValues<PauseReason> {
    static constexpr std::pair<PauseReason, std::string_view> table[] = {
        {PauseReason::manual, "manual"},
        {PauseReason::hidden, "hidden"},
        {PauseReason::screensAsleep, "screensAsleep"},
        {PauseReason::locked, "locked"},
        {PauseReason::screensaver, "screensaver"},
        {PauseReason::lowPower, "lowPower"},
        {PauseReason::thermal, "thermal"},
        {PauseReason::busy, "busy"},
        {PauseReason::battery, "battery"},
    };
};

}  // namespace murel
