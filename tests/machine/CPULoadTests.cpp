/*
 * Checks CPULoad::othersLoad, the busy share of the ticks between two samples after our own time
 * is taken out. The busy delta, less our nanoseconds converted at nanosecondsPerTick, is divided
 * by the total delta, and both deltas are taken modulo 2^32. No elapsed ticks gives no value and a
 * negative share becomes 0. A pid that is missing from the older sample, or whose time shrank,
 * adds nothing.
 */
#include "machine/CPULoad.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

TEST(CPULoad, OthersLoadBetweenTwoSamples)
{
    struct Case {
        const char* name;
        CPULoadSample older;
        CPULoadSample newer;
        std::optional<double> expected;
    };
    const uint64_t tickWorth = CPULoad::nanosecondsPerTick;
    // Taking ours out: 80 of 100 ticks are busy and pids 7 and 8 add 10 ticks each, so (80 − 20) /
    // 100 = 0.6. When the counters wrap, busy goes up by 32 and total by 64.
    const Case cases[] = {
        {"no tick passed", {10, 100, {}}, {60, 100, {}}, std::nullopt},
        {"half busy, nothing of ours", {0, 0, {}}, {50, 100, {}}, 0.5},
        {"ours used more than the busy share", {0, 0, {{7, 0}}}, {50, 100, {{7, 100 * tickWorth}}}, 0.0},
        {"all busy", {0, 0, {}}, {100, 100, {}}, 1.0},
        {"ours taken out", {0, 0, {{7, 0}, {8, 5 * tickWorth}}}, {80, 100, {{7, 10 * tickWorth}, {8, 15 * tickWorth}}}, 0.6},
        {"counters wrapped past 2^32", {0xFFFFFFF0u, 0xFFFFFFE0u, {}}, {0x00000010u, 0x00000020u, {}}, 32.0 / 64.0},
        {"pid only in the newer sample", {0, 0, {}}, {50, 100, {{9, 50 * tickWorth}}}, 0.5},
        {"pid whose time shrank (reused)", {0, 0, {{9, 80 * tickWorth}}}, {50, 100, {{9, 10 * tickWorth}}}, 0.5},
    };
    for (const auto& test : cases) {
        auto load = CPULoad::othersLoad(test.older, test.newer);
        ASSERT_EQ(load.has_value(), test.expected.has_value()) << test.name;
        if (load) {
            EXPECT_NEAR(*load, *test.expected, 1e-12) << test.name;
        }
    }
}

}  // namespace
}  // namespace murel
