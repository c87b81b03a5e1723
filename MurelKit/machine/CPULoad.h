#pragma once

#include "machine/CPULoadSample.h"

#include <cstdint>
#include <optional>

// The share of the processors that processes other than our own used between two samples.
namespace murel::CPULoad {

// One host tick is 10 ms of one processor's time.
inline constexpr uint64_t nanosecondsPerTick = 10'000'000;

// A load in 0...1 from the older sample to the newer, or absent when no tick passed between them.
std::optional<double> othersLoad(const CPULoadSample& older, const CPULoadSample& newer);

}  // namespace murel::CPULoad
