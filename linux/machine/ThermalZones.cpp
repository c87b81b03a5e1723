/*
 * Reads each thermal_zone directory under a root into its temperature and trip points, and ranks a
 * zone or a set of zones by the highest trip type reached.
 */
#include "linux/machine/ThermalZones.h"

#include "support/FileText.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>

namespace murel::Linux {

namespace {

// The file's first line as a number; absent when the file can't be read or the line does not start
// with a number (a leading minus is accepted).
std::optional<int64_t> number(const std::filesystem::path& path)
{
    auto line = FileText::firstLine(path);
    if (!line)
        return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(line->data(), line->data() + line->size(), value);
    return error == std::errc() ? std::optional(value) : std::nullopt;
}

ThermalState stateOfTrip(const std::string& type)
{
    if (type == "critical")
        return ThermalState::critical;
    if (type == "hot")
        return ThermalState::serious;
    if (type == "passive")
        return ThermalState::fair;
    return ThermalState::nominal;
}

}  // namespace

ThermalState ThermalZones::stateOf(const Zone& zone)
{
    ThermalState state = ThermalState::nominal;
    // For example, a zone at 95000 with a passive trip at 90000 and a critical one at 105000 is
    // fair; the greatest state by the enum's order wins.
    for (const auto& trip : zone.trips)
        if (trip.temperature > 0 && zone.temperature >= trip.temperature)
            state = std::max(state, stateOfTrip(trip.type));
    return state;
}

ThermalState ThermalZones::stateOf(const std::vector<Zone>& zones)
{
    ThermalState state = ThermalState::nominal;
    for (const auto& zone : zones)
        state = std::max(state, stateOf(zone));
    return state;
}

std::vector<ThermalZones::Zone> ThermalZones::read(const std::string& root)
{
    std::vector<Zone> zones;
    std::error_code error;
    // A missing or unreadable root yields no zones instead of throwing, through the error code.
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        if (!entry.path().filename().string().starts_with("thermal_zone"))
            continue;
        auto temperature = number(entry.path() / "temp");
        if (!temperature)
            continue;
        Zone zone {*temperature, {}};
        // Trips are read from index 0 up and stop at the first index lacking a readable type or
        // temperature, so a gap hides every later trip.
        for (int index = 0;; ++index) {
            auto prefix = "trip_point_" + std::to_string(index);
            auto type = FileText::firstLine(entry.path() / (prefix + "_type"));
            auto tripTemperature = number(entry.path() / (prefix + "_temp"));
            if (!type || !tripTemperature)
                break;
            zone.trips.push_back({*type, *tripTemperature});
        }
        zones.push_back(std::move(zone));
    }
    return zones;
}

}  // namespace murel::Linux
