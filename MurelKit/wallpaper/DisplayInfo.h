#pragma once

#include "support/Geometry.h"

#include <cstdint>

namespace murel {

// One display: the key of every per-display map of the live wallpaper.
struct DisplayInfo {
    std::uint32_t id = 0;
    // Global coordinates in points, origin at the bottom left of the first display.
    Rect frame;
    std::int64_t maxFps = 60;

    bool operator==(const DisplayInfo&) const = default;
};

}  // namespace murel
