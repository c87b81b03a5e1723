#pragma once

namespace murel {

// The kind of the clock's last change; it decides how fast the stage's glass follows.
enum class ClockChange {
    choice,  // a discrete settings choice (also the initial value)
    live,    // only continuous values changed, or the view's size
    tick,    // the time moved on to a new minute
    second,  // the time moved on within the minute
};

}  // namespace murel
