#pragma once

#include <cstdint>
#include <map>

namespace murel {

// The machine's processor ticks and the processor time of the own processes at one moment.
struct CPULoadSample {
    uint32_t busyTicks = 0;   // user, system and nice over every processor since boot, modulo 2^32
    uint32_t totalTicks = 0;  // busyTicks plus idle, modulo 2^32
    std::map<int32_t, uint64_t> ownNanoseconds;  // user plus system time per own process

    bool operator==(const CPULoadSample&) const = default;
};

}  // namespace murel
