/*
 * Tests DesktopCoverage, which measures how much of each display's usable area ordinary windows
 * hide and decides, with hysteresis, whether a display counts as covered. share gives the area of
 * the union of window rectangles inside a rectangle. current reads the fake screen and window
 * lists, keeps windows that have bounds and lie on layer 0 with an alpha that is not 0, and
 * returns the share for each numbered display.
 */
#include "wallpaper/DesktopCoverage.h"

#include "fakes/FakeScreenList.h"
#include "fakes/FakeWindowList.h"

#include <cmath>
#include <gtest/gtest.h>

namespace murel {
namespace {

TEST(DesktopCoverage, CoveredHasHysteresis)
{
    struct Case {
        double share;
        bool wasCovered;
        bool covered;
    };
    // A display becomes covered at 0.85 and stays covered down to 0.80, so 0.84 is not enough from
    // uncovered while 0.80 is enough to stay; NaN is never covered.
    const Case cases[] = {
        {0.84, false, false}, {0.85, false, true}, {0.80, true, true}, {0.7999, true, false},
        {1.0, false, true}, {0.0, true, false}, {std::nan(""), true, false}, {std::nan(""), false, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(::testing::Message() << testCase.share << " was covered " << testCase.wasCovered);
        EXPECT_EQ(DesktopCoverage::isCovered(testCase.share, testCase.wasCovered), testCase.covered);
    }
}

TEST(DesktopCoverage, ShareCountsTheUnionInsideTheRectangle)
{
    const Rect display {0, 0, 100, 100};
    struct Case {
        const char* name;
        Rect rect;
        std::vector<Rect> windows;
        double share;
    };
    // Overlaps count once: two equal windows give 0.6, not 1.2, and the L shape gives 0.5 + 0.5
    // minus the shared quarter = 0.75; a rectangle of zero or negative size gives 0.
    const Case cases[] = {
        {"no windows", display, {}, 0},
        {"exactly the display", display, {display}, 1},
        {"two windows on the same left 60 %", display, {{0, 0, 60, 100}, {0, 0, 60, 100}}, 0.6},
        {"overlapping windows count once", display, {{0, 0, 60, 100}, {40, 0, 60, 100}}, 1},
        {"L shape", display, {{0, 0, 50, 100}, {0, 0, 100, 50}}, 0.75},
        {"half outside", display, {{50, 0, 100, 100}}, 0.5},
        {"entirely outside", display, {{100, 0, 50, 50}}, 0},
        {"zero width rectangle", {0, 0, 0, 100}, {display}, 0},
        {"negative height rectangle", {0, 100, 100, -100}, {display}, 0},
        {"empty window", display, {{10, 10, 0, 50}}, 0},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_DOUBLE_EQ(DesktopCoverage::share(testCase.rect, testCase.windows), testCase.share);
    }
}

// Two displays side by side, each 1000 x 500, with a 20-point panel at the top of the first.
struct TwoDisplays : ::testing::Test {
    TwoDisplays()
    {
        // Each screen gives a number, its frame, its usable frame and a refresh rate; the
        // unnumbered third screen appears in no result.
        screens.list = {
            {1, {0, 0, 1000, 500}, {0, 0, 1000, 480}, 60},
            {2, {1000, 0, 1000, 500}, {1000, 0, 1000, 500}, 60},
            {std::nullopt, {2000, 0, 10, 10}, {2000, 0, 10, 10}, 60},
        };
    }
    std::map<std::uint32_t, double> current() { return DesktopCoverage::current(screens, windows); }

    testing::FakeScreenList screens;
    testing::FakeWindowList windows;
};

TEST_F(TwoDisplays, ReadsSharesOfOrdinaryWindowsPerDisplay)
{
    EXPECT_EQ(current(), (std::map<std::uint32_t, double> {{1, 0}, {2, 0}}));

    // Window-server coordinates: y grows downwards from the first display's top.
    windows.windows = std::vector<OnScreenWindow> {{0, 1.0, Rect {500, 20, 1000, 480}}};
    // The window spans x 500 to 1500 and y 20 to 500 in window coordinates. On display 1 it fills
    // the whole 480-high usable area across half the width, giving 0.5; on display 2 it covers
    // half the width and 480 of the 500 rows, giving 0.5 * 480 / 500.
    EXPECT_EQ(current(), (std::map<std::uint32_t, double> {{1, 0.5}, {2, 0.5 * 480 / 500}}));

    // The panel strip is not part of the usable desktop.
    windows.windows = std::vector<OnScreenWindow> {{0, 1.0, Rect {0, 0, 1000, 20}}};
    // The top 20 rows in window coordinates are the panel, which lies outside display 1's usable
    // frame.
    EXPECT_EQ(current()[1], 0);
}

TEST_F(TwoDisplays, WindowsThatDoNotCoverAreLeftOut)
{
    const Rect whole {0, 0, 2000, 500};
    struct Case {
        const char* name;
        OnScreenWindow window;
    };
    const Case cases[] = {
        {"transparent", {0, 0.0, whole}},
        {"another layer", {-2147483624, 1.0, whole}},
        {"no layer", {std::nullopt, 1.0, whole}},
        {"no bounds", {0, 1.0, std::nullopt}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        windows.windows = std::vector<OnScreenWindow> {testCase.window};
        EXPECT_EQ(current(), (std::map<std::uint32_t, double> {{1, 0}, {2, 0}}));
    }
    // A missing alpha does not leave a window out, so a window over both displays gives 1 on each.
    windows.windows = std::vector<OnScreenWindow> {{0, std::nullopt, whole}};
    EXPECT_EQ(current(), (std::map<std::uint32_t, double> {{1, 1}, {2, 1}}));
}

TEST_F(TwoDisplays, NothingWhenTheWindowServerOrTheScreensCannotSay)
{
    // With no window list at all, current returns an empty map rather than zeros, and an empty
    // screen list does the same.
    windows.windows.reset();
    EXPECT_TRUE(current().empty());
    windows.windows = std::vector<OnScreenWindow> {};
    screens.list.clear();
    EXPECT_TRUE(current().empty());
}

}  // namespace
}  // namespace murel
