#include "services/SystemReport.h"

#include <cmath>
#include <limits>

namespace murel::SystemReport {

namespace {

// The integer part, held to the range of the text's number: converting beyond it is undefined.
long long integerPart(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double limit = 9'223'372'036'854'775'807.0;  // rounds to 2^63
    if (value >= limit)
        return std::numeric_limits<long long>::max();
    if (value <= -limit)
        return std::numeric_limits<long long>::min();
    return static_cast<long long>(std::trunc(value));
}

}  // namespace

std::string displaysText(const std::vector<DisplayInfo>& displays)
{
    std::string text;
    for (const DisplayInfo& display : displays) {
        if (!text.empty())
            text += "; ";
        text += std::to_string(integerPart(display.frame.width)) + "\xC3\x97" + std::to_string(integerPart(display.frame.height)) + " pt, " + std::to_string(display.maxFps) + " Hz";
    }
    return text;
}

std::map<std::string, std::string> basics(const AppBundle& bundle, const HostMachine& machine, PowerSource& power, const std::vector<DisplayInfo>& displays)
{
    std::map<std::string, std::string> facts;
    facts["App"] = bundle.shortVersion().value_or("?") + " (" + bundle.version().value_or("?") + ")";
    facts["macOS"] = machine.operatingSystemVersion();
    facts["Mac"] = machine.modelName().value_or("?");
    facts["Chip"] = machine.processorName().value_or("?");
    facts["Memory"] = std::to_string(machine.physicalMemoryBytes() / 1'073'741'824ULL) + " GB";
    facts["Displays"] = displaysText(displays);
    facts["Language"] = bundle.preferredLocalizations.empty() ? "?" : bundle.preferredLocalizations.front();
    facts["Low Power Mode"] = power.read().lowPower ? "on" : "off";
    if (std::optional<std::string> gpu = machine.graphicsDeviceName())
        facts["GPU"] = *gpu;
    return facts;
}

}  // namespace murel::SystemReport
