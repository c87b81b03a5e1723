#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murel {

// The machine's processes and its processor tick counters, as the kernel reports them.
// Safe to use from any thread.
class ProcessTable {
public:
    // Processor ticks of every processor since boot, folded into four states.
    struct HostTicks {
        uint64_t user = 0;
        uint64_t system = 0;
        uint64_t idle = 0;
        uint64_t nice = 0;
        bool operator==(const HostTicks&) const = default;
    };
    struct ProcessTime {
        uint64_t nanoseconds = 0;  // user plus system time
        uint64_t startTime = 0;    // tells a process from a later one that got the same pid
        bool operator==(const ProcessTime&) const = default;
    };

    virtual ~ProcessTable() = default;

    virtual std::optional<HostTicks> hostTicks() = 0;
    virtual int32_t ownProcessID() = 0;
    // Every process id, or absent when processes cannot be listed.
    virtual std::optional<std::vector<int32_t>> processIDs() = 0;
    // Absent for a process that is gone; the name may be cut short by the kernel.
    virtual std::optional<std::string> processName(int32_t pid) = 0;
    virtual std::optional<int32_t> parentProcessID(int32_t pid) = 0;
    virtual std::optional<ProcessTime> processTime(int32_t pid) = 0;
};

// The machine's table, installed once by each program at start-up; nullptr until then.
std::shared_ptr<ProcessTable> installedProcessTable();
void installProcessTable(std::shared_ptr<ProcessTable> table);

}  // namespace murel
