#pragma once

#include "support/RawValue.h"

namespace murel {

// What the wallpaper does on battery power.
enum class BatteryMode {
    pause,      // it pauses
    efficient,  // it plays at the battery tier, capped at 30 frames per second
    full,       // battery power changes nothing
};

template<>
struct RawValues<BatteryMode> {
    static constexpr std::pair<BatteryMode, std::string_view> table[] = {
        {BatteryMode::pause, "pause"}, {BatteryMode::efficient, "efficient"}, {BatteryMode::full, "full"}};
};

}  // namespace murel
