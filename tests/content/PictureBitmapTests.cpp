/*
 * Checks that PictureBitmap::oriented maps each of the eight Exif orientation values onto a known
 * 3 x 2 bitmap, and that 0 leaves it unchanged. It also checks that scaled blends neighbouring
 * pixels, and that it gives no pixels for a zero target size or an empty source.
 */
#include "content/PictureBitmap.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

TEST(PictureBitmapTests, OrientationsTurnAndMirror)
{
    // 3 x 2, stored rows: 1 2 3 / 4 5 6.
    PictureBitmap stored { 3, 2, { 1, 2, 3, 4, 5, 6 } };
    // Orientations 5 to 8 swap the axes, so their expected bitmaps are 2 x 3.
    struct Case {
        int orientation;
        PictureBitmap expected;
    } cases[] = {
        { 1, { 3, 2, { 1, 2, 3, 4, 5, 6 } } },
        { 2, { 3, 2, { 3, 2, 1, 6, 5, 4 } } },
        { 3, { 3, 2, { 6, 5, 4, 3, 2, 1 } } },
        { 4, { 3, 2, { 4, 5, 6, 1, 2, 3 } } },
        { 5, { 2, 3, { 1, 4, 2, 5, 3, 6 } } },
        { 6, { 2, 3, { 4, 1, 5, 2, 6, 3 } } },
        { 7, { 2, 3, { 6, 3, 5, 2, 4, 1 } } },
        { 8, { 2, 3, { 3, 6, 2, 5, 1, 4 } } },
        { 0, { 3, 2, { 1, 2, 3, 4, 5, 6 } } },
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(stored.oriented(testCase.orientation), testCase.expected) << testCase.orientation;
}

TEST(PictureBitmapTests, ScalingAveragesAndRefusesEmptySizes)
{
    PictureBitmap stripes { 4, 1, { 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF } };
    PictureBitmap half = stripes.scaled(2, 1);
    ASSERT_EQ(half.width, 2);
    // A smoothing filter mixes the stripes instead of picking one of them.
    std::uint32_t mixed = (half.pixel(0, 0) >> 8) & 0xFF;
    // The shift and mask pick the second-lowest byte, which is 0 in the black stripes and 255 in
    // the white ones, so a value between the bounds shows they were blended.
    EXPECT_GT(mixed, 60u);
    EXPECT_LT(mixed, 200u);
    EXPECT_TRUE(stripes.scaled(0, 1).pixels.empty());
    EXPECT_TRUE(PictureBitmap {}.scaled(4, 4).pixels.empty());
}

}  // namespace
}  // namespace murel
