#pragma once

#include "platform/HostMachine.h"
#include "platform/PowerSource.h"
#include "services/AppBundle.h"
#include "wallpaper/DisplayInfo.h"

#include <map>
#include <string>
#include <vector>

// A few short facts about the machine and the program, in the shape of a feedback report's
// "system" map. The keys stay those the feedback service knows, though on Linux "macOS" holds
// the distribution and kernel, "Mac" the DMI product name and "Chip" the processor's model name.
namespace murel::SystemReport {

// Reads everything afresh each call. displays: the current display list, in its order.
std::map<std::string, std::string> basics(const AppBundle& bundle, const HostMachine& machine, PowerSource& power, const std::vector<DisplayInfo>& displays);

// "1512×982 pt, 120 Hz; 2560×1440 pt, 60 Hz".
std::string displaysText(const std::vector<DisplayInfo>& displays);

}  // namespace murel::SystemReport
