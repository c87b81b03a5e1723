#pragma once

#include "support/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace murel {

// One on-screen window as the window server describes it; an entry it could not describe is
// absent. Bounds are in window-server coordinates: points, origin at the top left of the first
// screen, y growing downwards.
struct OnScreenWindow {
    // 0 for ordinary application windows; desktops, panels, docks and overlays have others.
    std::optional<std::int64_t> layer;
    std::optional<double> alpha;
    std::optional<Rect> bounds;

    bool operator==(const OnScreenWindow&) const = default;
};

// The window server's list of the windows on screen, without the desktop's own. Main thread.
class WindowList {
public:
    virtual ~WindowList() = default;

    // Absent when the window server cannot say.
    virtual std::optional<std::vector<OnScreenWindow>> onScreenWindows() const = 0;
};

// The window server's list, installed by the program at start-up; throws std::logic_error until
// then.
WindowList& windowList();
void installWindowList(std::shared_ptr<WindowList> list);

}  // namespace murel
