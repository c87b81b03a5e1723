#pragma once

#include "platform/Scheduler.h"
#include "platform/WebView.h"
#include "support/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murel {

// The screen saver view's place on screen: its window, the window's screen, and the layer its
// stage's web view is shown in. Main thread only.
class SaverSurface {
public:
    virtual ~SaverSurface() = default;

    virtual bool hasWindow() const = 0;
    // Whether the window is on some screen now.
    virtual bool windowHasScreen() const = 0;
    // The frame size of the window's screen, else of the main screen; absent without either.
    virtual std::optional<Size> screenSize() const = 0;
    // Frame sizes of every screen.
    virtual std::vector<Size> displaySizes() const = 0;
    // Highest frame rate of the window's screen, else the main screen's; absent without either.
    virtual std::optional<std::int64_t> displayMaxFps() const = 0;
    // The window's backing scale factor; 0 without a window.
    virtual double backingScale() const = 0;

    virtual Size boundsSize() const = 0;
    virtual void setFrameSize(Size size) = 0;

    // Whether the window reports itself visible to what it shows.
    virtual bool windowIsVisible() const = 0;
    // Makes the window report itself visible from now on; false when it cannot.
    virtual bool markWindowVisible() = 0;
    virtual std::string windowClassName() const = 0;

    // Shows view filling the surface, below the clock, fully transparent.
    virtual void addWebView(NativeView view) = 0;
    virtual double webViewAlpha() const = 0;
    virtual void fadeInWebView(Duration duration) = 0;
    // Hides and shows the web view again, so that it notices a change of visibility.
    virtual void refreshWebViewVisibility() = 0;
};

}  // namespace murel
