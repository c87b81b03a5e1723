/*
 * Stands in for the host machine: each getter returns its public field unchanged, so a test sets a
 * field before the code under test reads it.
 */
#pragma once

#include "platform/HostMachine.h"

namespace murel::testing {

// A machine described by plain fields.
class FakeHostMachine final : public HostMachine {
public:
    std::string operatingSystemVersion() const override { return system; }
    std::optional<std::string> modelName() const override { return model; }
    std::optional<std::string> processorName() const override { return processor; }
    std::uint64_t physicalMemoryBytes() const override { return memory; }
    // The graphics device starts empty, so code sees a host without a named device unless the test
    // sets gpu.
    std::optional<std::string> graphicsDeviceName() const override { return gpu; }
    // Returns a copy, so changing languages after a read does not alter what was already returned.
    std::vector<std::string> preferredLanguages() const override { return languages; }
    std::filesystem::path programPath() const override { return program; }
    std::filesystem::path homeFolder() const override { return home; }
    std::string userName() const override { return user; }
    std::string fullUserName() const override { return fullName; }
    std::string computerName() const override { return computer; }

    std::string system = "Debian GNU/Linux 12 (bookworm), Linux 6.1.0 x86_64";
    // The model and processor are optional; setting either to nullopt plays a host that cannot
    // report it.
    std::optional<std::string> model = "Test Machine";
    std::optional<std::string> processor = "Test CPU";
    std::uint64_t memory = 17'179'869'184;
    std::optional<std::string> gpu;
    std::vector<std::string> languages {"en"};
    std::filesystem::path program = "/usr/bin/murel";
    std::filesystem::path home = "/home/abc";
    std::string user = "abc";
    std::string fullName = "Abc Xyz";
    std::string computer = "workstation";
};

}  // namespace murel::testing
