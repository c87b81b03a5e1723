#pragma once

#include "machine/CPULoadSample.h"
#include "platform/ProcessTable.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace murel {

// Takes samples of the machine's processor ticks and of the time of our own processes: this
// one and the web engine's helper processes it started. Any thread.
class CPULoadReader final {
public:
    // The kernel cuts process names at 15 bytes, which is where these end.
    static constexpr std::array<std::string_view, 3> processNamePrefixes = {"WebKitWebProces", "WebKitNetworkPr", "WebKitGPUProces"};
    static constexpr int readsPerScan = 15;

    explicit CPULoadReader(std::shared_ptr<ProcessTable> table);

    // Absent when the tick counters cannot be read.
    std::optional<CPULoadSample> read();

    static bool countsAsOwn(std::string_view name, bool descendsFromOwn);

private:
    struct CachedProcess {
        int32_t pid;
        uint64_t startTime;
    };
    struct Cache {
        std::vector<CachedProcess> processes;
        int readsSinceScan = 0;
    };

    std::map<int32_t, uint64_t> ownProcessTimes();
    std::optional<std::map<int32_t, uint64_t>> cachedTimes(const std::vector<CachedProcess>& processes);
    std::vector<int32_t> scanProcesses();
    bool descendsFrom(int32_t pid, int32_t ancestor);

    std::shared_ptr<ProcessTable> table_;
    bool knowsParents_ = false;
    std::mutex lock_;  // guards cache_ only; no process is asked while it is held
    Cache cache_;
};

}  // namespace murel
