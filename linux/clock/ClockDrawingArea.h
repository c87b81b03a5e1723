#pragma once

#include "clock/ClockModel.h"
#include "clock/ClockView.h"
#include "linux/base/GLibOwnership.h"
#include "linux/clock/CairoClockRenderer.h"
#include "platform/AccessibilityPreferences.h"

#include <memory>

typedef struct _GtkWidget GtkWidget;

namespace murel::Linux {

// The clock overlay as a GTK 3 drawing area: a transparent widget that draws the clock view
// with cairo, follows its own size, and runs the clock's animations on its frame clock.
// Put it over the stage's web view in a GtkOverlay (with pass-through for input).
class ClockDrawingArea {
public:
    // Installs the system's fonts for the clock when none are installed yet. Accessibility
    // preferences default to GNOME's settings.
    ClockDrawingArea(std::shared_ptr<ClockModel> model, double referenceWidth,
        std::shared_ptr<AccessibilityPreferences> accessibility = nullptr);
    ~ClockDrawingArea();
    ClockDrawingArea(const ClockDrawingArea&) = delete;
    ClockDrawingArea& operator=(const ClockDrawingArea&) = delete;

    // The widget; it lives as long as this object (or longer, while a container holds it).
    GtkWidget* widget() const { return widget_.get(); }
    ClockView& view() { return *view_; }

private:
    struct Callbacks;
    void redraw();

    GObjectRef<GtkWidget> widget_;  // goes last, once nothing of this area can be called
    std::shared_ptr<AccessibilityPreferences> accessibility_;
    std::unique_ptr<ClockView> view_;
    CairoClockRenderer::LayerCache pictures_;
    unsigned tickCallback_ = 0;
};

}  // namespace murel::Linux
