#pragma once

#include "linux/machine/ProcessStatLine.h"
#include "platform/ProcessTable.h"

#include <memory>
#include <string>

namespace murel::Linux {

// The process table of /proc: tick counters from the "cpu" line of stat, processes from the
// numbered folders, each file read through one descriptor with a bounded read.
class ProcProcessTable final : public ProcessTable {
public:
    // root is "/proc" outside tests. The tick counters come from hostStat, or from root's "stat"
    // when it is empty.
    explicit ProcProcessTable(std::string root = "/proc", std::string hostStat = {});
    // What a program runs with: /proc, with the tick counters from the file that
    // MUREL_HOST_STAT names when it is set. A test that must not see the machine's load (which
    // pauses a wallpaper as busy) gives a file whose counters never move.
    static std::shared_ptr<ProcProcessTable> fromEnvironment();

    std::optional<HostTicks> hostTicks() override;
    int32_t ownProcessID() override;
    std::optional<std::vector<int32_t>> processIDs() override;
    std::optional<std::string> processName(int32_t pid) override;
    std::optional<int32_t> parentProcessID(int32_t pid) override;
    std::optional<ProcessTime> processTime(int32_t pid) override;

    // The "cpu" line's eight counters folded into four (see the source); absent when malformed.
    static std::optional<HostTicks> parseHostTicks(std::string_view stat);

private:
    using ProcessStat = ProcessStatLine;
    std::optional<ProcessStat> processStat(int32_t pid);

    std::string root_;
    std::string hostStat_;
    uint64_t ticksPerSecond_;
};

}  // namespace murel::Linux
