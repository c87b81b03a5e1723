#pragma once

#include "support/Geometry.h"

#include <cstdint>
#include <vector>

namespace murel {

class ScreenList;

// One display: the key of every per-display map of the live wallpaper.
struct DisplayInfo {
    std::uint32_t id = 0;
    // Global coordinates in points, origin at the bottom left of the first display.
    Rect frame;
    std::int64_t maxFps = 60;

    // The displays of the installed screen list, the primary one first; screens without a
    // number are left out. Main thread only.
    static std::vector<DisplayInfo> current();
    static std::vector<DisplayInfo> current(const ScreenList& screens);

    bool operator==(const DisplayInfo&) const = default;
};

}  // namespace murel
