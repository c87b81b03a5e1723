#pragma once

#include "platform/ThermalState.h"

#include <cstdint>
#include <string>
#include <vector>

namespace murel::Linux {

// The machine's thermal zones under /sys/class/thermal, temperatures in millidegrees Celsius.
struct ThermalZones {
    struct Trip {
        std::string type;  // "passive", "hot", "critical", "active"
        int64_t temperature = 0;
    };
    struct Zone {
        int64_t temperature = 0;
        std::vector<Trip> trips;
    };

    // One zone's state: nominal below every passive trip, fair from a passive trip, serious from
    // a hot one, critical from a critical one. Fan (active) trips and unset trips (0 or below)
    // count for nothing.
    static ThermalState stateOf(const Zone& zone);
    // The hottest state of every zone; nominal without zones.
    static ThermalState stateOf(const std::vector<Zone>& zones);
    // Zones whose temperature reads; root is "/sys/class/thermal" outside tests.
    static std::vector<Zone> read(const std::string& root);
};

}  // namespace murel::Linux
