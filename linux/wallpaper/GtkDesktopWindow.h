#pragma once

#include "linux/base/GLibOwnership.h"
#include "platform/DesktopWindow.h"
#include "support/Task.h"

typedef struct _GtkWidget GtkWidget;

namespace murel::Linux {

// A GTK 3 window with the desktop type hint, kept below, sticky, out of the taskbar and pager,
// undecorated and black, with an empty input shape and a content container that shows nothing
// to assistive technology. Its visibility follows the X visibility and map state. Without a
// compositor the opacity cannot show, so fades jump to their end (and still complete).
class GtkDesktopWindow final : public DesktopWindow {
public:
    explicit GtkDesktopWindow(const Rect& frame);
    ~GtkDesktopWindow() override;
    GtkDesktopWindow(const GtkDesktopWindow&) = delete;
    GtkDesktopWindow& operator=(const GtkDesktopWindow&) = delete;

    void setContent(std::optional<NativeView> view) override;
    void setFrame(const Rect& frame, Redraw redraw) override;
    Rect frame() const override { return frame_; }
    void setAlpha(double alpha) override;
    double alpha() const override { return alpha_; }
    void animateAlpha(double target, Duration duration, std::function<void()> completion) override;
    void orderFront() override;
    void orderOut() override;
    bool isVisible() const override;

    GtkWidget* widget() const { return window_.get(); }

private:
    struct Signals;
    void step(double from, double target, MonotonicInstant start, Duration duration, std::function<void()> completion);
    void visibilityChanged();

    GObjectRef<GtkWidget> window_;
    GtkWidget* container_ = nullptr;
    Rect frame_;
    double alpha_ = 1;
    bool mapped_ = false;
    bool obscured_ = false;
    std::optional<Task> animation_;
    Liveness liveness_;
};

class GtkDesktopWindowFactory final : public DesktopWindowFactory {
public:
    std::unique_ptr<DesktopWindow> make(const Rect& frame) override { return std::make_unique<GtkDesktopWindow>(frame); }
};

}  // namespace murel::Linux
