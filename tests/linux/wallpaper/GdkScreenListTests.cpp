#include "linux/wallpaper/GdkScreenList.h"

#include <gtest/gtest.h>

namespace murel::Linux {
namespace {

// The primary monitor sits right of and below the root's origin, as it may on a real desktop.
TEST(DesktopCoordinates, ConvertsRootFramesToGlobalPointsAndBack)
{
    const DesktopCoordinates coordinates {{1280, 200, 1920, 1080}};
    struct Case {
        const char* name;
        Rect root;
        Rect global;
        Rect windowServer;
    };
    const Case cases[] = {
        {"the primary monitor", {1280, 200, 1920, 1080}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
        {"a monitor to its left, top aligned", {0, 200, 1280, 1024}, {-1280, 56, 1280, 1024}, {-1280, 0, 1280, 1024}},
        {"a monitor above it", {1280, -880, 1920, 1080}, {0, 1080, 1920, 1080}, {0, -1080, 1920, 1080}},
        {"a window at the primary's top left", {1280, 200, 100, 50}, {0, 1030, 100, 50}, {0, 0, 100, 50}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(coordinates.toGlobal(testCase.root), testCase.global);
        EXPECT_EQ(coordinates.toRoot(testCase.global), testCase.root);
        EXPECT_EQ(coordinates.toWindowServer(testCase.root), testCase.windowServer);
    }
    // The pointer at the primary's top left is at its full height, y growing upwards.
    EXPECT_EQ(coordinates.toGlobal(Point {1280, 200}), (Point {0, 1080}));
    EXPECT_EQ(coordinates.toGlobal(Point {1280 + 1920, 200 + 1080}), (Point {1920, 0}));
}

// Under GDK_SCALE=2 X reports device pixels while the monitors come in root units.
TEST(DesktopCoordinates, ScalesDevicePixelsToRootUnits)
{
    const DesktopCoordinates coordinates {{640, 0, 960, 540}, 2};
    EXPECT_EQ(coordinates.fromPixels(Rect {1280, 100, 400, 300}), (Rect {640, 50, 200, 150}));
    // The pointer at the primary's bottom right corner, in pixels.
    EXPECT_EQ(coordinates.toGlobal(coordinates.fromPixels(Point {1280 + 1920, 1080})), (Point {960, 0}));
    EXPECT_EQ((DesktopCoordinates {{0, 0, 100, 100}}).fromPixels(Point {33, 7}), (Point {33, 7}));
}

}  // namespace
}  // namespace murel::Linux
