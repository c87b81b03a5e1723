/*
 * Plays the saver view's window, screen and web view from public fields; calls that change the
 * view update those fields and append to frames, webViews and fades.
 */
#pragma once

#include "platform/SaverSurface.h"

namespace murel::testing {

// A saver view's window and screen as the test sets them; records what the view shows.
class FakeSaverSurface final : public SaverSurface {
public:
    bool hasWindow() const override { return window; }
    // A screen counts only while there is also a window.
    bool windowHasScreen() const override { return window && screen.has_value(); }
    // Falls back to mainScreen when the window has no screen: with screen nullopt and mainScreen
    // 1280x800, the answer is 1280x800.
    std::optional<Size> screenSize() const override { return screen ? screen : mainScreen; }
    std::vector<Size> displaySizes() const override { return displays; }
    std::optional<std::int64_t> displayMaxFps() const override { return maxFps; }
    double backingScale() const override { return scale; }
    Size boundsSize() const override { return bounds; }
    void setFrameSize(Size size) override
    {
        bounds = size;
        frames.push_back(size);
    }
    // Marking makes the window count as visible even when visible is false.
    bool windowIsVisible() const override { return visible || marked; }
    bool markWindowVisible() override
    {
        // Succeeds only once: a second call, or any call while canMark is false, returns false.
        if (marked || !canMark)
            return false;
        return marked = true;
    }
    std::string windowClassName() const override { return "FakeWindow"; }
    void addWebView(NativeView view) override
    {
        webViews.push_back(view.handle);
        // Each newly added web view starts transparent until fadeInWebView sets alpha to 1.
        alpha = 0;
    }
    double webViewAlpha() const override { return alpha; }
    void fadeInWebView(Duration duration) override
    {
        fades.push_back(duration);
        alpha = 1;
    }
    void refreshWebViewVisibility() override { ++refreshes; }

    bool window = true;
    std::optional<Size> screen = Size {1920, 1080};
    std::optional<Size> mainScreen;
    std::vector<Size> displays = {{1920, 1080}};
    std::optional<std::int64_t> maxFps = 60;
    double scale = 2;
    Size bounds {1920, 1080};
    bool visible = true;
    bool canMark = true;
    bool marked = false;

    std::vector<Size> frames;
    std::vector<void*> webViews;
    double alpha = 0;
    std::vector<Duration> fades;
    int refreshes = 0;
};

}  // namespace murel::testing
