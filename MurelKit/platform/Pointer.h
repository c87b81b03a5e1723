#pragma once

#include "support/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace murel {

// The mouse pointer of the whole session: where it is, and monitors of its moves, drags and
// left clicks. Main thread only; handlers run on the main thread.
class Pointer {
public:
    using MonitorToken = std::uint64_t;
    // Called with true for a left button press, false for a move or a drag.
    using Handler = std::function<void(bool isDown)>;

    virtual ~Pointer() = default;

    // Events that go to other programs; absent when the system refuses the monitor.
    virtual std::optional<MonitorToken> addGlobalMonitor(Handler handler) = 0;
    // Events that go to this program's own windows; absent when the system refuses it.
    virtual std::optional<MonitorToken> addLocalMonitor(Handler handler) = 0;
    virtual void removeMonitor(MonitorToken token) = 0;
    // Global points, origin at the bottom left of the first screen, y growing upwards.
    virtual Point location() const = 0;
};

// The pointer, installed by the program at start-up; throws std::logic_error until then.
Pointer& pointer();
void installPointer(std::shared_ptr<Pointer> pointer);

}  // namespace murel
