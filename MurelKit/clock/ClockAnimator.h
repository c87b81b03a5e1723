#pragma once

#include "clock/ClockScene.h"
#include "platform/Scheduler.h"
#include "support/Geometry.h"

#include <optional>
#include <vector>

namespace murel {

// Blends the clock's scenes over time: the drift slides, choices and colours cross-fade, and
// the clock fades in and out. Toolkit-free; a widget asks it for layers on every frame.
class ClockAnimator {
public:
    enum class Transition {
        none,        // applied at once (ticks, live changes, reduce motion)
        choice,      // a discrete settings change
        colours,     // the colours alone changed
        visibility,  // hidden or shown through the model's hidden flag
    };
    struct Layer {
        ClockScene scene;
        Point offset;
        double opacity = 1;
    };

    // The new target: the undrifted scene (absent when the clock does not show), the drift
    // offset, the clock's opacity, how the change animates and whether the drift slides.
    void setTarget(std::optional<ClockScene> scene, Point drift, double opacity, Transition transition, bool slideDrift,
        MonotonicInstant now);
    std::vector<Layer> layers(MonotonicInstant now) const;
    bool isAnimating(MonotonicInstant now) const;

private:
    struct Fade {
        MonotonicInstant start;
        double response = 0;
        double from = 0;
        double to = 1;
        double at(MonotonicInstant now) const;
        bool done(MonotonicInstant now) const;
    };
    struct Slide {
        MonotonicInstant start;
        Point from, to;
        Point at(MonotonicInstant now) const;
        bool done(MonotonicInstant now) const;
    };
    double visibility(MonotonicInstant now) const { return visibility_ ? visibility_->at(now) : (scene_ ? 1 : 0); }

    std::optional<ClockScene> scene_;    // the scene drawn (kept while fading out)
    std::optional<ClockScene> leaving_;  // the scene cross-faded away
    std::optional<Fade> crossFade_;
    std::optional<Fade> visibility_;
    Slide drift_;
    double opacity_ = 1;
    bool showing_ = false;
};

}  // namespace murel
