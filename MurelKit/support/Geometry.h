#pragma once

#include <algorithm>
#include <cmath>

namespace murel {

struct Point {
    double x = 0;
    double y = 0;

    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;

    bool operator==(const Size&) const = default;
};

// An origin and a size; the size may be negative, in which case the rectangle extends
// left of or above its origin.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return std::min(x, x + width); }
    double minY() const { return std::min(y, y + height); }
    double maxX() const { return std::max(x, x + width); }
    double maxY() const { return std::max(y, y + height); }

    // The same area with its origin at the minimum corner and a size that is not negative.
    Rect standardized() const { return {minX(), minY(), std::abs(width), std::abs(height)}; }

    bool operator==(const Rect&) const = default;
};

}  // namespace murel
