/*
 * Feeds BusyHysteresis timed load samples and checks the flag that update returns after each one.
 * In these cases the flag turns busy only after loads strictly above 0.8 run unbroken for 10
 * seconds, and turns idle after a long enough run at 0.6 or below. A load of 0.7 holds the flag
 * either way, and reset clears the flag together with any run in progress.
 */
#include "machine/BusyHysteresis.h"

#include <gtest/gtest.h>

#include <vector>

namespace murel {
namespace {

struct Step {
    double t;
    double load;
    bool busyAfter;
};

// A mismatch is reported with its case name and time, so a failure points at the sample that
// broke.
void feed(BusyHysteresis& hysteresis, const std::vector<Step>& steps, const char* name)
{
    for (const auto& step : steps)
        EXPECT_EQ(hysteresis.update(step.load, step.t), step.busyAfter) << name << " at t=" << step.t;
}

TEST(BusyHysteresis, FlipsOnlyAfterAnUnbrokenRunLastingTheHold)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"sixth sample above at 2 s polling",
            {{0, 0.9, false}, {2, 0.9, false}, {4, 0.9, false}, {6, 0.9, false}, {8, 0.9, false}, {10, 0.9, true}}},
        {"one sample below restarts the run",
            {{0, 0.9, false}, {2, 0.7, false}, {4, 0.9, false}, {6, 0.9, false}, {8, 0.9, false}, {10, 0.9, false}, {12, 0.9, false},
                {14, 0.9, true}}},
        {"exactly the threshold does not count",
            {{0, 0.9, false}, {2, 0.8, false}, {4, 0.9, false}, {12, 0.9, false}, {14, 0.9, true}}},
        {"busy, then idle after a run below",
            {{0, 0.9, false}, {10, 0.9, true}, {12, 0.5, true}, {14, 0.6, true}, {16, 0.5, true}, {26, 0.5, false}}},
        {"between the thresholds keeps the flag", {{0, 0.9, false}, {10, 0.9, true}, {12, 0.7, true}, {40, 0.7, true}}},
    };
    for (const auto& test : cases) {
        // A fresh instance per case keeps a run from one case from carrying into the next.
        BusyHysteresis hysteresis;
        feed(hysteresis, test.steps, test.name);
    }
}

TEST(BusyHysteresis, ResetWhileBusyGivesIdleWithoutPendingRun)
{
    BusyHysteresis hysteresis;
    feed(hysteresis, {{0, 0.9, false}, {10, 0.9, true}, {12, 0.1, true}}, "to busy");
    hysteresis.reset();
    // After the reset, the sample at 29 s is only 9 s into the new run and stays idle, and the one
    // at 30 s completes the run.
    EXPECT_FALSE(hysteresis.isBusy());
    // A pending run would have flipped at once; after the reset a fresh run starts.
    feed(hysteresis, {{20, 0.9, false}, {29, 0.9, false}, {30, 0.9, true}}, "after reset");
}

}  // namespace
}  // namespace murel
