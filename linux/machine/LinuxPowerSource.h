#pragma once

#include "linux/machine/MachineBus.h"
#include "linux/machine/SystemEventRelay.h"
#include "platform/PowerSource.h"
#include "platform/SystemEventSource.h"
#include "support/Task.h"

#include <optional>
#include <string>

namespace murel::Linux {

// The machine's power on Linux: battery from UPower's OnBattery (the power supplies under
// /sys when UPower does not answer), power saving from power-profiles-daemon's "power-saver"
// profile, heat from the thermal zones' trip points. Tells of UPower and profile changes as
// they come, and of a new thermal state or battery state at the next look every
// thermalPollInterval. Main thread.
class LinuxPowerSource final : public PowerSource, public SystemEventSource {
public:
    struct Paths {
        std::string powerSupplies = "/sys/class/power_supply";
        std::string thermal = "/sys/class/thermal";
    };
    static constexpr Duration thermalPollInterval {10.0};

    LinuxPowerSource();
    explicit LinuxPowerSource(Paths paths);
    LinuxPowerSource(const LinuxPowerSource&) = delete;
    LinuxPowerSource& operator=(const LinuxPowerSource&) = delete;

    PowerReading read() override;
    Subscription observe(SystemEvent event, std::function<void()> callback) override;

private:
    bool onBattery();
    bool lowPower();
    void watch(GDBusProxy* proxy, SystemEvent event);
    void pollThermal();

    Paths paths_;
    std::shared_ptr<SystemEventRelay> relay_ = std::make_shared<SystemEventRelay>();
    BusConnection connection_;
    BusProxy upower_;
    BusProxy profiles_;        // power-profiles-daemon under its first name
    BusProxy upowerProfiles_;  // and under the name of later versions
    ThermalState lastThermal_ = ThermalState::nominal;
    bool lastOnBattery_ = false;
    std::optional<Task> thermalTask_;
    Liveness liveness_;
};

}  // namespace murel::Linux
