/*
 * Builds the short system facts for a feedback report, reading the bundle, machine, power source
 * and display list on each call; displaysText joins one "width×height pt, rate Hz" entry per
 * display with "; ".
 */
#include "services/SystemReport.h"

#include "support/Numbers.h"

namespace murel::SystemReport {

std::string displaysText(const std::vector<DisplayInfo>& displays)
{
    std::string text;
    for (const DisplayInfo& display : displays) {
        if (!text.empty())
            text += "; ";
        text += std::to_string(Numbers::wholePart(display.frame.width)) + "\xC3\x97" + std::to_string(Numbers::wholePart(display.frame.height)) + " pt, " + std::to_string(display.maxFps) + " Hz";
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
    // Integer division by 2^30 rounds down: 17,179,869,184 bytes gives "16 GB", and anything under
    // 1 GiB gives "0 GB".
    facts["Memory"] = std::to_string(machine.physicalMemoryBytes() / 1'073'741'824ULL) + " GB";
    facts["Displays"] = displaysText(displays);
    facts["Language"] = bundle.preferredLocalizations.empty() ? "?" : bundle.preferredLocalizations.front();
    facts["Low Power Mode"] = power.read().lowPower ? "on" : "off";
    // "GPU" is the only key that can be missing, when the machine names no graphics device.
    if (std::optional<std::string> gpu = machine.graphicsDeviceName())
        facts["GPU"] = *gpu;
    return facts;
}

}  // namespace murel::SystemReport
