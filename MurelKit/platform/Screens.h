#pragma once

#include "support/Geometry.h"
#include "support/Observable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace murel {

// One screen as the window system reports it. Frames are in global points with the origin at
// the bottom left of the first screen and y growing upwards.
struct Screen {
    // A number that stays the same for the life of the display; absent when it has none.
    std::optional<std::uint32_t> number;
    Rect frame;
    // The frame without panels and docks.
    Rect visibleFrame;
    std::int64_t maximumFramesPerSecond = 60;

    bool operator==(const Screen&) const = default;
};

// The machine's screens, the primary one first. Main thread only.
class ScreenList {
public:
    virtual ~ScreenList() = default;

    virtual std::vector<Screen> screens() const = 0;
    // Runs handler on the main queue after each change of the screens, until the subscription ends.
    virtual Subscription observeChanges(std::function<void()> handler) = 0;
};

// The window system's screens, installed by the program at start-up; throws std::logic_error
// until then.
ScreenList& screenList();
void installScreenList(std::shared_ptr<ScreenList> screens);

}  // namespace murel
