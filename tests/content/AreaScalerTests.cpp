#include "content/AreaScaler.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

PictureBitmap scaledRows(const PictureBitmap& picture, int newWidth, int newHeight, AreaScaler::Coverage coverage);

PictureBitmap scaledRows(const PictureBitmap& picture, int newWidth, int newHeight)
{
    return scaledRows(picture, newWidth, newHeight, { picture.width, picture.height });
}

PictureBitmap scaledRows(const PictureBitmap& picture, int newWidth, int newHeight, AreaScaler::Coverage coverage)
{
    AreaScaler scaler(picture.width, picture.height, newWidth, newHeight, coverage);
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

// Rows that arrive reduced (blocks averaged, a scaled DCT) from a white picture whose last
// column is black: the last arriving pixel stands for that column alone, and weighs by it.
TEST(AreaScalerTests, ALastPartialPixelWeighsByTheAreaItStandsFor)
{
    struct Case {
        const char* name;
        int pictureWidth;
        int length;
        int parts;
        int newWidth;
        std::uint32_t lastLevel;
    } cases[] = {
        // 4000 in blocks of 31: the 130th block is one column; 31.25 columns a pixel made.
        { "blocks of 31, to 128", 4000, 31, 1, 128, 247 },
        { "blocks of 2, to 1280", 3839, 2, 1, 1280, 170 },
        // A DCT at 1/8 makes 126 pixels, the last of one column: the others are longer than a
        // pixel made (7.94 columns).
        { "eighths, to just under them", 1001, 8, 1, 126, 223 },
        { "three eighths, to as many", 1001, 8, 3, 376, 159 },
    };
    for (const Case& testCase : cases) {
        const int arriving = (testCase.pictureWidth * testCase.parts + testCase.length - 1) / testCase.length;
        PictureBitmap row { arriving, 1, std::vector<std::uint32_t>(arriving, grey(255)) };
        row.pixels.back() = grey(0);
        PictureBitmap made = scaledRows(row, testCase.newWidth, 1, { testCase.pictureWidth, 1, testCase.length, testCase.parts });
        std::vector<std::uint32_t> expected(testCase.newWidth, grey(255));
        expected.back() = grey(testCase.lastLevel);
        EXPECT_EQ(made.pixels, expected) << testCase.name;
        // The same downwards.
        PictureBitmap column { 1, arriving, row.pixels };
        PictureBitmap madeDown = scaledRows(column, 1, testCase.newWidth, { 1, testCase.pictureWidth, testCase.length, testCase.parts });
        EXPECT_EQ(madeDown.pixels, expected) << testCase.name << ", downwards";
    }
}

TEST(AreaScalerTests, TheCornerOfTwoPartialEdgesWeighsByItsArea)
{
    // 4000 x 3000 in blocks of 31, white with a black last column and row, as 130 x 97 block
    // averages: the last column of blocks is one column wide, the last row 24 rows high, one
    // of them black.
    PictureBitmap blocks { 130, 97, std::vector<std::uint32_t>(130 * 97, grey(255)) };
    std::fill(blocks.pixels.end() - 130, blocks.pixels.end(), grey(244));
    for (int y = 0; y < 97; ++y)
        blocks.pixels[y * 130 + 129] = grey(0);
    PictureBitmap made = scaledRows(blocks, 128, 96, { 4000, 3000, 31 });
    auto at = [&](int x, int y) { return made.pixels[static_cast<std::size_t>(y) * 128 + x]; };
    EXPECT_EQ(at(126, 94), grey(255));
    EXPECT_EQ(at(127, 0), grey(247));
    EXPECT_EQ(at(0, 95), grey(247));
    // 30.25 x 30.25 white of 31.25 x 31.25.
    EXPECT_EQ(at(127, 95), grey(239));
}

}  // namespace
}  // namespace murel
