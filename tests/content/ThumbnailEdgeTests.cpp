// The right and bottom edges of a picture made smaller: a decoder that reduces in blocks (PNG)
// or with a scaled DCT (JPEG) ends in a partial block wherever the picture's size is not a
// multiple of it, and that block must weigh only by the area it stands for.
#include "content/ImageDecoding.h"

#include "PictureSamples.h"
#include "PictureFixtures.h"
#include "PictureSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace murel {
namespace {

using namespace murel::testing;

// Grey levels of a white picture whose last column and last row are black.
std::vector<std::uint8_t> framedLevels(int width, int height)
{
    std::vector<std::uint8_t> levels(static_cast<std::size_t>(width) * height, 255);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (x == width - 1 || y == height - 1)
                levels[static_cast<std::size_t>(y) * width + x] = 0;
        }
    }
    return levels;
}

std::string framedPNG(int width, int height)
{
    auto levels = framedLevels(width, height);
    return encodedPNG(width, height, 8, PNG_COLOR_TYPE_GRAY, false, levels);
}

std::string framedJPEG(int width, int height)
{
    auto levels = framedLevels(width, height);
    std::vector<std::uint8_t> rgb(levels.size() * 3);
    for (std::size_t index = 0; index < levels.size(); ++index)
        std::fill_n(&rgb[index * 3], 3, levels[index]);
    JPEGSample sample { width, height, 3, JCS_RGB, [&](int y) { return &rgb[static_cast<std::size_t>(y) * width * 3]; } };
    sample.beforeStart = [](jpeg_compress_struct& encoder) { jpeg_set_quality(&encoder, 95, TRUE); };
    return encodedJPEG(sample).bytes;
}

struct EdgeCase {
    const char* name;
    std::string picture;
    int maxPixelSize;
    int width;
    int height;
    // The exact area averages of the last column and the last row (corners aside).
    int lastColumn;
    int lastRow;
    // What the lossy coding and the block averages' own rounding may add.
    int tolerance;
};

void expectEdges(const EdgeCase& testCase)
{
    auto bitmap = ImageDecoding::decode(bytesOf(testCase.picture), testCase.maxPixelSize);
    ASSERT_TRUE(bitmap) << testCase.name;
    ASSERT_EQ(bitmap->width, testCase.width) << testCase.name;
    ASSERT_EQ(bitmap->height, testCase.height) << testCase.name;
    auto level = [&](int x, int y) { return redOf(bitmap->pixels[static_cast<std::size_t>(y) * bitmap->width + x]); };
    const int right = bitmap->width - 1;
    const int bottom = bitmap->height - 1;
    // The farthest any pixel of the edge is from its level, and the pixel inside the corner.
    int column = 0;
    int row = 0;
    for (int y = 0; y < bottom; ++y)
        column = std::max(column, std::abs(level(right, y) - testCase.lastColumn));
    for (int x = 0; x < right; ++x)
        row = std::max(row, std::abs(level(x, bottom) - testCase.lastRow));
    EXPECT_LE(column, testCase.tolerance) << testCase.name << ": last column, e.g. " << level(right, 0);
    EXPECT_LE(row, testCase.tolerance) << testCase.name << ": last row, e.g. " << level(0, bottom);
    EXPECT_NEAR(level(right - 1, bottom - 1), 255, testCase.tolerance) << testCase.name << ": inside";
}

TEST(ThumbnailEdgeTests, PNGEdgesAverageTheAreaTheyCover)
{
    const EdgeCase cases[] = {
        // Blocks of 31 leave one column: 30.25 white columns of 31.25.
        { "4000 x 3000, black last column only, to 128", fixture("png-4000x3000-white-with-black-last-column.png"), 128, 128, 96, 247, 255, 1 },
        // Blocks of 142 leave 6 columns and rows.
        { "1000 x 1000 to 7", framedPNG(1000, 1000), 7, 7, 7, 253, 253, 1 },
        // Blocks of 2 leave one column; rows end in a whole block.
        { "3839 x 100 to 1280", framedPNG(3839, 100), 1280, 1280, 33, 170, 171, 1 },
    };
    for (const EdgeCase& testCase : cases)
        expectEdges(testCase);
}

TEST(ThumbnailEdgeTests, JPEGEdgesAverageTheAreaTheyCover)
{
    const EdgeCase cases[] = {
        // A DCT at 1/8 whose last block holds one column and one row of the picture.
        { "1001 x 601 to 126", framedJPEG(1001, 601), 126, 126, 76, 223, 223, 4 },
        // At 3/8 the last block makes one pixel, of one column or row.
        { "1001 x 601 to 300", framedJPEG(1001, 601), 300, 300, 180, 179, 179, 4 },
    };
    for (const EdgeCase& testCase : cases)
        expectEdges(testCase);
}

}  // namespace
}  // namespace murel
