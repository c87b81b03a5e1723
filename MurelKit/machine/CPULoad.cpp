#include "machine/CPULoad.h"

#include <algorithm>

namespace murel::CPULoad {

namespace {

// A pid that is new, or whose time went down (the pid was reused), adds nothing.
uint64_t ownDelta(const CPULoadSample& older, const CPULoadSample& newer)
{
    uint64_t sum = 0;
    for (const auto& [pid, time] : newer.ownNanoseconds) {
        auto before = older.ownNanoseconds.find(pid);
        if (before != older.ownNanoseconds.end() && before->second <= time)
            sum += time - before->second;
    }
    return sum;
}

}  // namespace

std::optional<double> othersLoad(const CPULoadSample& older, const CPULoadSample& newer)
{
    if (newer.totalTicks == older.totalTicks)
        return std::nullopt;
    // Unsigned subtraction keeps the deltas right across a wrap of the counters.
    uint32_t totalDelta = newer.totalTicks - older.totalTicks;
    uint32_t busyDelta = newer.busyTicks - older.busyTicks;
    uint64_t totalNanoseconds = uint64_t(totalDelta) * nanosecondsPerTick;
    double load = double(busyDelta) / double(totalDelta) - double(ownDelta(older, newer)) / double(totalNanoseconds);
    return std::clamp(load, 0.0, 1.0);
}

}  // namespace murel::CPULoad
