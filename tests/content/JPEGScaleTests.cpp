#include "content/JPEGScale.h"

#include "PictureFixtures.h"
#include "PictureSamples.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <vector>

namespace murel {
namespace {

using namespace murel::testing;

constexpr int largestSide = 3'000;

// What libjpeg itself makes of a side at each scale, side by side: a header read from a small
// JPEG, its size set to each side in turn. Only the output size is computed; nothing is decoded.
std::vector<std::array<int, 9>> libjpegSides()
{
    std::string jpeg = jpegPicture(8, 8);
    jpeg_decompress_struct decoder {};
    jpeg_error_mgr errors {};
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&decoder, TRUE);
    std::vector<std::array<int, 9>> sides(largestSide + 1);
    decoder.scale_denom = 8;
    for (int side = 1; side <= largestSide; ++side) {
        decoder.image_width = decoder.image_height = static_cast<JDIMENSION>(side);
        for (unsigned int eighths = 1; eighths <= 8; ++eighths) {
            decoder.scale_num = eighths;
            jpeg_calc_output_dimensions(&decoder);
            sides[side][eighths] = static_cast<int>(decoder.output_width);
        }
    }
    jpeg_destroy_decompress(&decoder);
    return sides;
}

// Every picture up to largestSide a side, at the smallest thumbnail sizes, the common ones and
// the largest (which the preview asks for too): the scale must give at least the final size
// both ways, or the picture cannot be made, and no more than it needs, or it costs more.
TEST(JPEGScaleTests, EveryPictureSizeGetsTheSmallestScaleThatCoversIt)
{
    const auto sides = libjpegSides();
    for (int maxPixelSize : { 2, 37, 128, 256, 512, 1024, 1280 }) {
        int uncovered = 0;
        int larger = 0;
        std::ostringstream examples;
        for (int width = 1; width <= largestSide; ++width) {
            for (int height = 1; height <= largestSide; ++height) {
                auto finalSize = ImageDecoding::boundedSize(width, height, maxPixelSize);
                int eighths = JPEGScale::eighthsCovering({ width, height }, finalSize);
                auto covers = [&](int scale) { return sides[width][scale] >= finalSize.width && sides[height][scale] >= finalSize.height; };
                bool covered = eighths >= 1 && eighths <= 8 && covers(eighths);
                bool smallest = eighths <= 1 || eighths > 8 || !covers(eighths - 1);
                if ((!covered && uncovered++ == 0) || (!smallest && larger++ == 0))
                    examples << " " << width << "x" << height << " at " << eighths << "/8;";
            }
        }
        EXPECT_EQ(uncovered, 0) << "to " << maxPixelSize << ":" << examples.str();
        EXPECT_EQ(larger, 0) << "to " << maxPixelSize << ":" << examples.str();
    }
}

}  // namespace
}  // namespace murel
