#pragma once

#include "platform/WindowList.h"

namespace murel::Linux {

// Application windows as the window manager publishes them (EWMH): _NET_CLIENT_LIST_STACKING
// with each window's frame, _NET_WM_WINDOW_TYPE (normal, dialog, utility and toolbar windows
// are layer 0, every other type another layer) and _NET_WM_STATE (hidden means minimised, so
// not on screen). Without such a window manager it cannot say.
class EwmhWindowList final : public WindowList {
public:
    std::optional<std::vector<OnScreenWindow>> onScreenWindows() const override;
};

}  // namespace murel::Linux
