/*
 * Checks PreviewFit::size against a table of screens and preview widths: a wide screen keeps its
 * shape, a screen with a zero side gives 400 x 250, and the height is capped at three quarters of
 * the width, so 1080 x 1920 at 400 gives 169 x 300.
 */
#include "content/PreviewFit.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

TEST(PreviewFitTests, ScreenShapedSizes)
{
    struct Case {
        const char* name;
        Size screen;
        double width;
        Size expected;
    } cases[] = {
        { "wide screen", { 1920, 1080 }, 400, { 400, 225 } },
        { "square screen is capped at three quarters", { 1000, 1000 }, 400, { 300, 300 } },
        { "screen without a size", { 0, 0 }, 400, { 400, 250 } },
        { "screen with one zero side", { 1920, 0 }, 400, { 400, 250 } },
        { "portrait screen", { 1080, 1920 }, 400, { 169, 300 } },
        { "exactly three quarters", { 1600, 1200 }, 400, { 400, 300 } },
        { "half heights round away from zero", { 1000, 625 }, 100.8, { 100.8, 63 } },
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(PreviewFit::size(testCase.screen, testCase.width), testCase.expected) << testCase.name;
}

}  // namespace
}  // namespace murel
