/*
 * Decides from the sysfs power-supply folders whether the machine runs on battery.
 */
#include "linux/machine/PowerSupplies.h"

#include "support/FileText.h"

#include <filesystem>

namespace murel::Linux {

namespace {

std::string firstLine(const std::filesystem::path& path) { return FileText::firstLine(path).value_or(""); }

}  // namespace

bool PowerSupplies::onBattery(const std::string& root)
{
    bool systemBattery = false;
    std::error_code error;
    // If root cannot be listed, error is set and the loop has no entries, so the result is false.
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        std::string type = firstLine(entry.path() / "type");
        // Any online mains or USB supply settles it at once, whatever batteries come before or
        // after it.
        if ((type == "Mains" || type == "USB") && firstLine(entry.path() / "online") == "1")
            return false;
        // Batteries of a mouse or a keyboard say so in their scope.
        if (type == "Battery" && firstLine(entry.path() / "scope") != "Device")
            systemBattery = true;
    }
    return systemBattery;
}

}  // namespace murel::Linux
