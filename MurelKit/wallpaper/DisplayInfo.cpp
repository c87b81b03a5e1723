/*
 * Turns the screen list into DisplayInfos in the list's own order, taking each numbered screen's
 * number, frame and maximum frame rate.
 */
#include "wallpaper/DisplayInfo.h"

#include "platform/Screens.h"

namespace murel {

std::vector<DisplayInfo> DisplayInfo::current() { return current(screenList()); }

std::vector<DisplayInfo> DisplayInfo::current(const ScreenList& screens)
{
    std::vector<DisplayInfo> displays;
    for (const Screen& screen : screens.screens()) {
        if (screen.number)
            displays.push_back({*screen.number, screen.frame, screen.maximumFramesPerSecond});
    }
    return displays;
}

}  // namespace murel
