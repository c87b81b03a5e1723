/*
 * Turns one cursor position into pointer commands per display, in order: a leave for the previous
 * display when the cursor moved off it or off every display, then a pointer or press for the new
 * display.
 */
#include "wallpaper/CursorRouting.h"

namespace murel::CursorRouting {

std::vector<std::pair<std::uint32_t, StageCommand>> commands(const std::optional<CursorLocation>& location, bool isDown,
    std::optional<std::uint32_t> previous, const std::set<std::uint32_t>& paused)
{
    std::vector<std::pair<std::uint32_t, StageCommand>> result;
    if (previous && (!location || location->displayID != *previous))
        result.emplace_back(*previous, StageCommand::pointerLeave());
    // A paused display or no display gets nothing more: moving from display 2 onto paused display
    // 3 sends only the leave to 2.
    if (!location || paused.contains(location->displayID))
        return result;
    result.emplace_back(location->displayID, isDown ? StageCommand::pointerDown(location->x, location->y) : StageCommand::pointer(location->x, location->y));
    return result;
}

}  // namespace murel::CursorRouting
