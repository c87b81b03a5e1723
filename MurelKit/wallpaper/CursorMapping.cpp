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
        if (point.x < frame.minX() || point.x > frame.maxX() || point.y < frame.minY() || point.y > frame.maxY())
            continue;
        return CursorLocation {id, (point.x - frame.minX()) / width, (frame.maxY() - point.y) / height};
    }
    return std::nullopt;
}

}  // namespace murel::CursorMapping
