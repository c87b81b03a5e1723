#pragma once

#include "platform/UserProcesses.h"

#include <filesystem>
#include <string_view>

namespace murel::Linux {

// The process table as /proc describes it.
class ProcUserProcesses final : public UserProcesses {
public:
    explicit ProcUserProcesses(std::filesystem::path proc = "/proc") : proc_(std::move(proc)) {}

    unsigned currentUserID() const override;
    std::optional<std::int64_t> startTime(int processID) const override;
    bool terminate(int processID) const override;

    // The start field of /proc/<pid>/stat text, in clock ticks after boot.
    static std::optional<std::uint64_t> startTicks(std::string_view stat);
    // "btime" of /proc/stat text: the boot time in seconds since 1970.
    static std::optional<std::int64_t> bootTime(std::string_view stat);

private:
    std::filesystem::path proc_;
};

}  // namespace murel::Linux
