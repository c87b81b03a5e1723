#pragma once

#include "clock/ClockModel.h"
#include "stage/StageCommand.h"
#include "support/Observable.h"
#include "support/Task.h"

#include <functional>
#include <memory>
#include <optional>

namespace murel {

// Mirrors the clock's glass and area into the stage as commands, timed by the kind of the
// clock's last change. Each change is handled on a later main-queue turn with the value
// current then, so a burst of writes becomes one command. Main thread only.
class ClockGlassLink {
public:
    using Send = std::function<void(const StageCommand&)>;

    static constexpr double hideFadeMs = 300;
    static constexpr double styleMs = 600;
    static constexpr double tickMs = 4000;

    // Sends the model's current glass (as a first showing) and area at once.
    ClockGlassLink(std::shared_ptr<ClockModel> model, Send send);
    ClockGlassLink(const ClockGlassLink&) = delete;
    ClockGlassLink& operator=(const ClockGlassLink&) = delete;

    // Nothing is sent after this.
    void cancel() { isActive_ = false; }
    bool isActive() const { return isActive_; }

private:
    void trackGlass();
    void trackArea();
    void handleGlass(const std::optional<ClockGlass>& glass);
    void handleArea(const std::optional<Rect>& area);

    std::shared_ptr<ClockModel> model_;
    Send send_;
    std::optional<ClockGlass> sent_;
    std::optional<Rect> sentArea_;
    bool hidden_ = true;
    bool isActive_ = true;
    Subscription glassTracking_;
    Subscription areaTracking_;
    Liveness liveness_;
};

}  // namespace murel
