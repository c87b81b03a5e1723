/*
 * Tests DisplayDiff::between, which compares an old and a current list of displays and yields the
 * displays added, the ids removed, and the displays whose frame or frame rate changed. It also
 * tests DisplayInfo::current, which reads the numbered screens from a screen list.
 */
#include "wallpaper/DisplayDiff.h"

#include "fakes/FakeScreenList.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

const DisplayInfo one {1, {0, 0, 1920, 1080}, 60};
const DisplayInfo two {2, {1920, 0, 1920, 1080}, 60};
const DisplayInfo three {3, {0, 1080, 1280, 800}, 120};

TEST(DisplayDiff, FollowsAddedRemovedAndChangedDisplays)
{
    DisplayInfo oneMoved = one;
    oneMoved.frame.x = 100;
    DisplayInfo oneFaster = one;
    oneFaster.maxFps = 120;
    struct Case {
        const char* name;
        std::vector<DisplayInfo> old;
        std::vector<DisplayInfo> current;
        DisplayDiff expected;
    };
    // Displays are matched by id, so a new order alone is no change; when the old list repeats an
    // id, its later entry is the one compared, and a removed id is listed once per old entry, in
    // the old list's order.
    const Case cases[] = {
        {"both empty", {}, {}, {}},
        {"all new", {}, {one, two}, {{one, two}, {}, {}}},
        {"all gone", {one, two}, {}, {{}, {1, 2}, {}}},
        {"moved frame", {one, two}, {oneMoved, two}, {{}, {}, {oneMoved}}},
        {"faster display", {one}, {oneFaster}, {{}, {}, {oneFaster}}},
        {"one left, another came", {one, two}, {one, three}, {{three}, {2}, {}}},
        {"same displays reordered", {one, two, three}, {three, one, two}, {}},
        {"later duplicate of the old list wins", {oneMoved, one}, {one}, {}},
        {"duplicate removed ids keep their order", {two, one, two}, {one}, {{}, {2, 2}, {}}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(DisplayDiff::between(testCase.old, testCase.current), testCase.expected);
    }
}

TEST(DisplayInfo, CurrentSkipsScreensWithoutNumberAndKeepsOrder)
{
    testing::FakeScreenList screens;
    screens.list = {
        {7, {0, 0, 100, 100}, {0, 0, 100, 90}, 60},
        {std::nullopt, {100, 0, 100, 100}, {100, 0, 100, 100}, 60},
        {3, {200, 0, 100, 100}, {200, 0, 100, 100}, 144},
    };
    // DisplayInfo keeps the full frame, not the usable one, and skips the unnumbered screen while
    // keeping the list order.
    EXPECT_EQ(DisplayInfo::current(screens), (std::vector<DisplayInfo> {{7, {0, 0, 100, 100}, 60}, {3, {200, 0, 100, 100}, 144}}));
}

}  // namespace
}  // namespace murel
