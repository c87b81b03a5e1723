#include "wallpaper/CursorMapping.h"

namespace murel::CursorMapping {

std::optional<CursorLocation> locate(const Point& point, const std::map<std::uint32_t, Rect>& frames)
{
    // The map walks ids in ascending order, which settles shared edges.
    for (const auto& [id, frame] : frames) {
        double width = frame.maxX() - frame.minX();
        double height = frame.maxY() - frame.minY();
        if (!(width > 0) || !(height > 0))
            continue;
        // Asked as "inside" so that a coordinate that is no number lies on no display.
        bool inside = frame.minX() <= point.x && point.x <= frame.maxX() && frame.minY() <= point.y && point.y <= frame.maxY();
        if (!inside)
            continue;
        return CursorLocation {id, (point.x - frame.minX()) / width, (frame.maxY() - point.y) / height};
    }
    return std::nullopt;
}

}  // namespace murel::CursorMapping
