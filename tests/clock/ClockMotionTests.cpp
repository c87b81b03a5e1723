/*
 * Checks the motion curves: each spring response runs from 0 to 1 without going back or past 1,
 * and the ease-in-out curve is symmetric and clamped to its ends.
 */
#include "clock/ClockMotion.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

TEST(ClockMotion, CurvesRunFromZeroToOneWithoutOvershoot)
{
    for (double response : {ClockMotion::hiddenResponse, ClockMotion::choiceResponse, ClockMotion::colourResponse}) {
        SCOPED_TRACE(response);
        EXPECT_EQ(ClockMotion::spring(response, 0), 0);
        double previous = 0;
        // Sampling every 0.01 s up to 2 s shows the value never drops and never passes 1.
        for (double elapsed = 0.01; elapsed < 2; elapsed += 0.01) {
            double value = ClockMotion::spring(response, elapsed);
            EXPECT_GE(value, previous);
            EXPECT_LE(value, 1);
            previous = value;
        }
        // At springDuration the curve lands exactly on 1, not just close to it.
        EXPECT_EQ(ClockMotion::spring(response, ClockMotion::springDuration(response)), 1);
        // Most of the way there within one response.
        EXPECT_GT(ClockMotion::spring(response, response), 0.95);
    }
    // A response of zero jumps straight to the end.
    EXPECT_EQ(ClockMotion::spring(0, 0), 1);

    EXPECT_EQ(ClockMotion::easeInOut(0), 0);
    EXPECT_EQ(ClockMotion::easeInOut(1), 1);
    EXPECT_NEAR(ClockMotion::easeInOut(0.5), 0.5, 1e-9);
    EXPECT_NEAR(ClockMotion::easeInOut(0.25) + ClockMotion::easeInOut(0.75), 1, 1e-9);
    EXPECT_LT(ClockMotion::easeInOut(0.1), 0.1);  // slow start
    // Inputs outside 0 to 1 are clamped to the curve's ends.
    EXPECT_EQ(ClockMotion::easeInOut(-3), 0);
    EXPECT_EQ(ClockMotion::easeInOut(7), 1);
}

}  // namespace
}  // namespace murel
