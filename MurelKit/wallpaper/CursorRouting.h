#pragma once

#include "stage/StageCommand.h"
#include "wallpaper/CursorMapping.h"

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace murel {

namespace CursorRouting {

// Which display gets which pointer command for one cursor position: a leave for the display
// the cursor left (paused or not), then a pointer or pointer-down unless the new display is paused.
std::vector<std::pair<std::uint32_t, StageCommand>> commands(const std::optional<CursorLocation>& location, bool isDown,
    std::optional<std::uint32_t> previous, const std::set<std::uint32_t>& paused);

}  // namespace CursorRouting

}  // namespace murel
