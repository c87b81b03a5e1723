#pragma once

#include "clock/ClockModel.h"

#include <functional>
#include <memory>

namespace murel {

// The clock drawn above the saver view's stage: a view of the clock model laid out for a
// reference width, the same size as the stage. Destroying it takes it off screen.
class SaverClockHost {
public:
    virtual ~SaverClockHost() = default;

    // Lays the clock out afresh for a new reference width.
    virtual void setReferenceWidth(double referenceWidth) = 0;
};

// Puts a clock host on screen for model, laid out for referenceWidth.
using SaverClockHostMaker = std::function<std::unique_ptr<SaverClockHost>(std::shared_ptr<ClockModel> model, double referenceWidth)>;

}  // namespace murel
