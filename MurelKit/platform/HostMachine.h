#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murel {

// The machine the program runs on and the user it runs for, as diagnostics describe them.
class HostMachine {
public:
    virtual ~HostMachine() = default;

    // The operating system's name and version in one line.
    virtual std::string operatingSystemVersion() const = 0;
    virtual std::optional<std::string> modelName() const = 0;
    virtual std::optional<std::string> processorName() const = 0;
    virtual std::uint64_t physicalMemoryBytes() const = 0;
    // The default graphics device's name; absent when there is none to name.
    virtual std::optional<std::string> graphicsDeviceName() const = 0;
    // The user's languages, most preferred first ("en", "de", ...).
    virtual std::vector<std::string> preferredLanguages() const = 0;

    // The running program's executable.
    virtual std::filesystem::path programPath() const = 0;
    virtual std::filesystem::path homeFolder() const = 0;
    virtual std::string userName() const = 0;
    virtual std::string fullUserName() const = 0;
    // Empty when the machine has none.
    virtual std::string computerName() const = 0;
};

// The machine, installed once by each program at start-up; nullptr until then.
std::shared_ptr<const HostMachine> installedHostMachine();
void installHostMachine(std::shared_ptr<const HostMachine> machine);

}  // namespace murel
