#pragma once

namespace murel {

// The curves of the clock's animations, as progress from 0 to 1 over elapsed seconds.
class ClockMotion {
public:
    ClockMotion() = delete;

    static constexpr double choiceResponse = 0.45;
    static constexpr double hiddenResponse = 0.3;
    static constexpr double colourResponse = 0.6;
    static constexpr double driftSeconds = 4;

    // A critically damped spring (damping fraction 1) whose period is the response.
    static double spring(double response, double elapsed);
    // How long the spring takes to come within a thousandth of its target.
    static double springDuration(double response);
    // The standard ease-in-ease-out timing curve, cubic Bézier (0.42, 0) (0.58, 1).
    static double easeInOut(double fraction);
};

}  // namespace murel
