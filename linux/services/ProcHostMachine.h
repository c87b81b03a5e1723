#pragma once

#include "platform/HostMachine.h"

#include <string_view>

namespace murel::Linux {

// The machine as /etc/os-release, uname, DMI, /proc and the password database describe it.
// Every file is read under root, so tests can hand in a folder of their own.
class ProcHostMachine final : public HostMachine {
public:
    explicit ProcHostMachine(std::filesystem::path root = "/") : root_(std::move(root)) {}

    std::string operatingSystemVersion() const override;
    std::optional<std::string> modelName() const override;
    std::optional<std::string> processorName() const override;
    std::uint64_t physicalMemoryBytes() const override;
    // Linux offers no graphics device name without a GL context: none.
    std::optional<std::string> graphicsDeviceName() const override { return std::nullopt; }
    std::vector<std::string> preferredLanguages() const override;
    std::filesystem::path programPath() const override;
    std::filesystem::path homeFolder() const override;
    std::string userName() const override;
    std::string fullUserName() const override;
    std::string computerName() const override;

    // The value of key in os-release text, unquoted; absent when missing.
    static std::optional<std::string> osReleaseValue(std::string_view text, std::string_view key);
    // The first value of key ("model name") in /proc/cpuinfo text.
    static std::optional<std::string> cpuInfoValue(std::string_view text, std::string_view key);
    // "MemTotal" of /proc/meminfo text, in bytes; 0 when missing.
    static std::uint64_t memoryTotal(std::string_view text);
    // Language codes from locale names ("de_CH.UTF-8" gives "de"); "C" and "POSIX" give none.
    static std::vector<std::string> languages(std::string_view languageList, std::string_view locale);

private:
    std::string read(std::string_view relative) const;
    std::filesystem::path root_;
};

}  // namespace murel::Linux
