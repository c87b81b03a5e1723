#pragma once

#include "linux/base/GLibOwnership.h"
#include "platform/AccessibilityPreferences.h"
#include "saver/SaverClockHost.h"

#include <memory>

typedef struct _GtkWidget GtkWidget;

namespace murel::Linux {

class ClockDrawingArea;

// The clock above a saver view's stage: the clock's drawing area laid over the web view in the
// surface's GtkOverlay, letting pointer input through. A new reference width gets a new area.
class GtkSaverClockHost final : public SaverClockHost {
public:
    GtkSaverClockHost(GtkWidget* overlay, std::shared_ptr<ClockModel> model, double referenceWidth,
        std::shared_ptr<AccessibilityPreferences> accessibility);
    ~GtkSaverClockHost() override;
    GtkSaverClockHost(const GtkSaverClockHost&) = delete;
    GtkSaverClockHost& operator=(const GtkSaverClockHost&) = delete;

    void setReferenceWidth(double referenceWidth) override;

    // A maker of hosts in overlay.
    static SaverClockHostMaker maker(GtkWidget* overlay, std::shared_ptr<AccessibilityPreferences> accessibility);

private:
    void show(double referenceWidth);
    void remove();

    GObjectRef<GtkWidget> overlay_;
    std::shared_ptr<ClockModel> model_;
    std::shared_ptr<AccessibilityPreferences> accessibility_;
    std::unique_ptr<ClockDrawingArea> area_;
};

}  // namespace murel::Linux
