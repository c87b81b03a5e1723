#include "content/AreaScaler.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

PictureBitmap scaledRows(const PictureBitmap& picture, int newWidth, int newHeight)
{
    AreaScaler scaler(picture.width, picture.height, newWidth, newHeight);
    for (int y = 0; y < picture.height; ++y)
        scaler.addRow(&picture.pixels[static_cast<std::size_t>(y) * picture.width]);
    return scaler.take();
}

// Opaque grey of one level, as premultiplied ARGB.
constexpr std::uint32_t grey(std::uint32_t level) { return 0xFF000000u | level << 16 | level << 8 | level; }

TEST(AreaScalerTests, EachPixelIsTheAverageOfTheAreaItCovers)
{
    struct Case {
        const char* name;
        PictureBitmap picture;
        int width;
        int height;
        PictureBitmap expected;
    } cases[] = {
        { "same size", { 2, 2, { grey(1), grey(2), grey(3), grey(4) } }, 2, 2, { 2, 2, { grey(1), grey(2), grey(3), grey(4) } } },
        { "halved", { 4, 2, { grey(0), grey(10), grey(20), grey(40), grey(30), grey(40), grey(60), grey(80) } }, 2, 1, { 2, 1, { grey(20), grey(50) } } },
        // The middle pixel is shared: a third of each new pixel is half of it.
        { "three to two", { 3, 1, { grey(0), grey(90), grey(180) } }, 2, 1, { 2, 1, { grey(30), grey(150) } } },
        { "three to two, downwards", { 1, 3, { grey(0), grey(90), grey(180) } }, 1, 2, { 1, 2, { grey(30), grey(150) } } },
        { "a long row to one pixel", { 5, 1, { grey(10), grey(20), grey(30), grey(40), grey(50) } }, 1, 1, { 1, 1, { grey(30) } } },
        { "half-way values round to nearest", { 2, 1, { grey(0), grey(1) } }, 1, 1, { 1, 1, { grey(1) } } },
        // Transparent pixels lend no colour; half-covered red stays premultiplied.
        { "transparency", { 2, 1, { 0x00000000u, 0xFFFF0000u } }, 1, 1, { 1, 1, { 0x80800000u } } },
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(scaledRows(testCase.picture, testCase.width, testCase.height), testCase.expected) << testCase.name;
}

TEST(AreaScalerTests, TheWidestRowsKeepTheirSums)
{
    // 65,535 pixels of 255 into one: the largest sums the scaler holds.
    PictureBitmap row { 65'535, 2, std::vector<std::uint32_t>(65'535 * 2, 0xFFFFFFFFu) };
    EXPECT_EQ(scaledRows(row, 1, 1), (PictureBitmap { 1, 1, { 0xFFFFFFFFu } }));
    EXPECT_EQ(scaledRows(row, 3, 2).pixels, std::vector<std::uint32_t>(6, 0xFFFFFFFFu));
    // Half-way over a long row still rounds up, as it does over two pixels.
    PictureBitmap halves { 65'534, 1, std::vector<std::uint32_t>(32'767, grey(0)) };
    halves.pixels.resize(65'534, grey(1));
    EXPECT_EQ(scaledRows(halves, 1, 1), (PictureBitmap { 1, 1, { grey(1) } }));
}

}  // namespace
}  // namespace murel
