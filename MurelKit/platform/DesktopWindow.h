#pragma once

#include "platform/Scheduler.h"
#include "platform/WebView.h"
#include "support/Geometry.h"

#include <functional>
#include <memory>
#include <optional>

namespace murel {

// One borderless window at the desktop level, below every other window, on every workspace;
// clicks go through it and assistive technology does not see it. Main thread only.
class DesktopWindow {
public:
    virtual ~DesktopWindow() = default;

    // Whether a new frame is drawn at once or with the next drawing the window does anyway.
    enum class Redraw : bool { withNextDrawing, now };

    // The view that fills the window and follows its size; absent empties the window.
    virtual void setContent(std::optional<NativeView> view) = 0;
    // Global points, origin at the bottom left of the first screen.
    virtual void setFrame(const Rect& frame, Redraw redraw) = 0;
    virtual Rect frame() const = 0;
    virtual void setAlpha(double alpha) = 0;
    virtual double alpha() const = 0;
    // Moves the alpha to target with ease-in-ease-out timing; completion runs on the main
    // queue when it has arrived, never inside the call.
    virtual void animateAlpha(double target, Duration duration, std::function<void()> completion) = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    // Whether any of the window can be seen.
    virtual bool isVisible() const = 0;

    // Told when isVisible may have changed.
    std::function<void()> onVisibilityChanged;
};

// Makes the desktop windows of the process. Main thread only.
class DesktopWindowFactory {
public:
    virtual ~DesktopWindowFactory() = default;

    // A window covering frame, not yet shown, black until it gets content.
    virtual std::unique_ptr<DesktopWindow> make(const Rect& frame) = 0;
};

// The desktop window maker, installed by the program at start-up; throws std::logic_error until
// then.
DesktopWindowFactory& desktopWindowFactory();
void installDesktopWindowFactory(std::shared_ptr<DesktopWindowFactory> factory);

}  // namespace murel
