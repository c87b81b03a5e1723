#pragma once

#include "platform/WindowList.h"

#include <memory>

namespace murel::Linux {

class ClientWindowCache;

// Application windows as the window manager publishes them (EWMH): _NET_CLIENT_LIST_STACKING
// with each window's frame, _NET_WM_WINDOW_TYPE (normal, dialog, utility and toolbar windows
// are layer 0, every other type another layer) and _NET_WM_STATE (hidden means minimised, so
// not on screen). Without such a window manager it cannot say. The windows are followed
// through X events from the first call on, so that a call while nothing changes asks X nothing.
class EwmhWindowList final : public WindowList {
public:
    EwmhWindowList();
    ~EwmhWindowList() override;

    std::optional<std::vector<OnScreenWindow>> onScreenWindows() const override;

private:
    mutable std::unique_ptr<ClientWindowCache> cache_;
};

}  // namespace murel::Linux
