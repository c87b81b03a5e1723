#pragma once

#include <string>

namespace murel::Linux {

// The power supplies under /sys/class/power_supply, read when no power daemon answers.
struct PowerSupplies {
    // True when the machine has a battery of its own and no mains (or USB) supply is online;
    // a machine without supplies runs on mains. root is "/sys/class/power_supply" outside tests.
    static bool onBattery(const std::string& root);
};

}  // namespace murel::Linux
