#pragma once

#include "clock/ClockSettings.h"
#include "stage/StageCommand.h"
#include "support/RGB.h"

#include <functional>
#include <string>
#include <vector>

namespace murel {

// The clock as the screen saver view drives it: the model it writes, the overlay drawn above
// the stage and the link that mirrors the clock's glass into the stage. Main thread only.
class SaverClock {
public:
    virtual ~SaverClock() = default;

    virtual const ClockSettings& settings() const = 0;
    virtual void setSettings(ClockSettings settings) = 0;
    virtual void setPalette(std::vector<std::string> palette) = 0;
    virtual void setBackdrop(RGB backdrop) = 0;
    virtual bool isHidden() const = 0;
    virtual void setHidden(bool hidden) = 0;
    virtual bool glassFailed() const = 0;
    virtual void setGlassFailed(bool failed) = 0;

    // Shows the clock above the stage, laid out for referenceWidth; replaces a shown one.
    virtual void showOverlay(double referenceWidth) = 0;
    virtual void removeOverlay() = 0;
    virtual bool hasOverlay() const = 0;

    // Sends the clock's glass and area to send until cancelGlassLink.
    virtual void linkGlass(std::function<void(StageCommand)> send) = 0;
    virtual void cancelGlassLink() = 0;
};

}  // namespace murel
