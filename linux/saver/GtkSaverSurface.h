#pragma once

#include "platform/SaverSurface.h"

typedef struct _GtkWidget GtkWidget;

namespace murel::Linux {

// A saver view's surface in a GTK 3 window: a GtkOverlay filling the window holds the stage's
// web view below and the clock's drawing above it. The window's monitor is its screen.
class GtkSaverSurface final : public SaverSurface {
public:
    // window is a GtkWindow that this surface fills; it must outlive the surface.
    explicit GtkSaverSurface(GtkWidget* window);
    ~GtkSaverSurface() override;
    GtkSaverSurface(const GtkSaverSurface&) = delete;
    GtkSaverSurface& operator=(const GtkSaverSurface&) = delete;

    // Whether the view is in its window (the program says when it is embedded).
    void setAttached(bool attached) { attached_ = attached; }
    // The container the clock's drawing goes into, above the web view.
    GtkWidget* overlay() const { return overlay_; }

    bool hasWindow() const override { return attached_; }
    bool windowHasScreen() const override;
    std::optional<Size> screenSize() const override;
    std::vector<Size> displaySizes() const override;
    std::optional<std::int64_t> displayMaxFps() const override;
    double backingScale() const override;
    Size boundsSize() const override { return bounds_; }
    void setFrameSize(Size size) override { bounds_ = size; }
    bool windowIsVisible() const override;
    bool markWindowVisible() override;
    std::string windowClassName() const override;
    void addWebView(NativeView view) override;
    double webViewAlpha() const override;
    void fadeInWebView(Duration duration) override;
    void refreshWebViewVisibility() override;

private:
    void stopFade();

    GtkWidget* window_;
    GtkWidget* overlay_;
    GtkWidget* webView_ = nullptr;
    bool attached_ = false;
    bool marked_ = false;
    Size bounds_;
    unsigned fadeSource_ = 0;
};

}  // namespace murel::Linux
