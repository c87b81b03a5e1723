#pragma once

#include "support/Geometry.h"

#include <cstdint>
#include <map>
#include <optional>

namespace murel {

// Where the cursor is on one display: 0 to 1 from the left edge and from the top edge.
struct CursorLocation {
    std::uint32_t displayID = 0;
    double x = 0;
    double y = 0;

    bool operator==(const CursorLocation&) const = default;
};

namespace CursorMapping {

// The display under a global point (origin bottom left, y up); on a shared edge the lower id
// wins. Absent when no display with an area holds the point.
std::optional<CursorLocation> locate(const Point& point, const std::map<std::uint32_t, Rect>& frames);

}  // namespace CursorMapping

}  // namespace murel
