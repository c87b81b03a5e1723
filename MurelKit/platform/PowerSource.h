#pragma once

#include "platform/ThermalState.h"

#include <memory>

namespace murel {

struct PowerReading {
    bool lowPower = false;
    bool onBattery = false;
    ThermalState thermal = ThermalState::nominal;
    bool operator==(const PowerReading&) const = default;
};

// The machine's power: where it comes from, whether the system saves it, and heat pressure.
class PowerSource {
public:
    virtual ~PowerSource() = default;
    // A source that cannot be asked answers mains power, no power saving, nominal heat.
    virtual PowerReading read() = 0;
};

// The machine's source, installed once by each program at start-up; nullptr until then.
std::shared_ptr<PowerSource> installedPowerSource();
void installPowerSource(std::shared_ptr<PowerSource> source);

}  // namespace murel
