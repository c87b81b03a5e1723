/*
 * Checks FeedbackImage, which scales a PictureBitmap or an encoded image file so its longer edge
 * fits a limit and encodes it as JPEG. targetSize holds the size arithmetic. jpeg and
 * jpegFromFileData are checked by decoding their output with ImageDecoding and reading back its
 * size and one pixel.
 */
#include "services/FeedbackImage.h"

#include "content/ImageDecoding.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

// Builds a bitmap of one repeated 32-bit pixel; the checks read bits 16 to 23 as red and the low
// byte as blue.
PictureBitmap filled(int width, int height, std::uint32_t pixel)
{
    return {width, height, std::vector<std::uint32_t>(static_cast<size_t>(width) * height, pixel)};
}

TEST(FeedbackImage, TargetSizes)
{
    struct Case {
        int width, height, maxEdge;
        FeedbackImage::Size expected;
    };
    // Scaling keeps the aspect ratio and rounds to nearest: 1000x999 at 500 gives 500x499.5, which
    // becomes 500x500. Smaller pictures are never enlarged, and a zero or negative edge gives 0x0.
    const Case cases[] = {
        {4000, 3000, 1600, {1600, 1200}},
        {100, 50, 1600, {100, 50}},
        {1000, 999, 500, {500, 500}},  // 499.5 rounds up
        {3000, 4000, 1600, {1200, 1600}},
        {100, 50, 0, {0, 0}},
        {100, 50, -5, {0, 0}},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(FeedbackImage::targetSize(testCase.width, testCase.height, testCase.maxEdge), testCase.expected)
            << testCase.width << "x" << testCase.height << " at " << testCase.maxEdge;
}

TEST(FeedbackImage, EncodesAJPEGOfTheTargetSize)
{
    struct Case {
        int width, height, maxEdge, expectedWidth, expectedHeight;
    };
    const Case cases[] = {{100, 50, 1600, 100, 50}, {1000, 999, 500, 500, 500}, {400, 300, 160, 160, 120}};
    for (const Case& testCase : cases) {
        std::optional<Bytes> jpeg = FeedbackImage::jpeg(filled(testCase.width, testCase.height, 0xFFFF0000), testCase.maxEdge);
        ASSERT_TRUE(jpeg);
        EXPECT_EQ(ImageDecoding::detectFormat(*jpeg), ImageDecoding::Format::jpeg);
        std::optional<PictureBitmap> decoded = ImageDecoding::decode(*jpeg, 10000);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, testCase.expectedWidth);
        EXPECT_EQ(decoded->height, testCase.expectedHeight);
        // JPEG is lossy, so the centre pixel only needs red above 240 and blue below 16.
        std::uint32_t centre = decoded->pixel(decoded->width / 2, decoded->height / 2);
        EXPECT_GT((centre >> 16) & 0xFF, 240u);
        EXPECT_LT(centre & 0xFF, 16u);
    }
}

TEST(FeedbackImage, TransparencyTurnsBlack)
{
    std::optional<Bytes> jpeg = FeedbackImage::jpeg(filled(16, 16, 0x00000000), 100);
    ASSERT_TRUE(jpeg);
    std::optional<PictureBitmap> decoded = ImageDecoding::decode(*jpeg, 100);
    ASSERT_TRUE(decoded);
    // A fully transparent picture is flattened to near black, below 0x10 in each colour channel.
    EXPECT_LT(decoded->pixel(8, 8) & 0x00FFFFFF, 0x00101010u);
}

TEST(FeedbackImage, NothingWithoutAPictureOrAnEdge)
{
    EXPECT_EQ(FeedbackImage::jpeg(filled(10, 10, 0xFFFFFFFF), 0), std::nullopt);
    EXPECT_EQ(FeedbackImage::jpeg(filled(10, 10, 0xFFFFFFFF), -1), std::nullopt);
    // A default bitmap and one with an empty pixel vector both give nothing, as does a zero or
    // negative edge.
    EXPECT_EQ(FeedbackImage::jpeg(PictureBitmap {}, 100), std::nullopt);
    EXPECT_EQ(FeedbackImage::jpeg(PictureBitmap {10, 10, {}}, 100), std::nullopt);
}

TEST(FeedbackImage, FromFileData)
{
    std::optional<Bytes> source = FeedbackImage::jpeg(filled(800, 400, 0xFF00FF00), 800);
    ASSERT_TRUE(source);
    // The 800x400 source is decoded and rescaled to 200x100. Bytes that are not an image, or a
    // zero edge, give nullopt.
    std::optional<Bytes> small = FeedbackImage::jpegFromFileData(*source, 200);
    ASSERT_TRUE(small);
    std::optional<PictureBitmap> decoded = ImageDecoding::decode(*small, 1000);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 200);
    EXPECT_EQ(decoded->height, 100);
    Bytes garbage {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    EXPECT_EQ(FeedbackImage::jpegFromFileData(garbage, 200), std::nullopt);
    EXPECT_EQ(FeedbackImage::jpegFromFileData(*source, 0), std::nullopt);
}

}  // namespace
}  // namespace murel
