#include "content/ImageDecoding.h"

#include "PictureSamples.h"
#include "PictureSupport.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

using namespace murel::testing;

std::span<const std::uint8_t> bytesOf(const std::string& text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

std::string withCorruptChecksum(std::string png, std::string_view chunk)
{
    std::size_t type = png.find(chunk);
    auto length = static_cast<std::size_t>(static_cast<std::uint8_t>(png[type - 1]) | static_cast<std::uint8_t>(png[type - 2]) << 8);
    png[type + 4 + length] ^= 0x5A;
    return png;
}

TEST(ImageDecodingTests, BadPicturesGiveNothing)
{
    std::string jpeg = jpegPicture(400, 300, std::nullopt, true);
    std::string png = pngPicture(16, 16);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        { "JPEG cut in its pixels", jpeg.substr(0, jpeg.size() * 6 / 10) },
        { "JPEG header only", jpeg.substr(0, 200) },
        { "PNG declaring 100000 x 100000", pngDeclaring(100'000, 100'000) },
        { "PNG declaring a zero width", pngDeclaring(0, 10) },
        { "PNG declaring a zero height", pngDeclaring(10, 0) },
        { "PNG wider than 65535", pngDeclaring(65'536, 1) },
        { "PNG of more than 100 million pixels", pngDeclaring(20'000, 5'001) },
        { "PNG with a corrupt pixel checksum", withCorruptChecksum(png, "IDAT") },
        { "PNG with a corrupt header checksum", withCorruptChecksum(png, "IHDR") },
        { "PNG with a corrupt end checksum", withCorruptChecksum(png, "IEND") },
        { "truncated PNG", png.substr(0, png.size() - 20) },
        { "PNG signature alone", png.substr(0, 8) },
        { "GIF", "GIF89a\x01\x00\x01\x00\x00\x00\x00;" },
        { "WebP", std::string("RIFF\x1a\x00\x00\x00WEBPVP8L\x0d\x00\x00\x00\x2f\x00\x00\x00\x10\x07\x10\x11\x11\x88\x88\xfe\x07\x00", 38) },
        { "nothing", "" },
    };
    for (const Case& testCase : cases)
        EXPECT_FALSE(ImageDecoding::decode(bytesOf(testCase.bytes), 512)) << testCase.name;
}

TEST(ImageDecodingTests, HeaderBoundsAreInclusive)
{
    EXPECT_TRUE(ImageDecoding::acceptsDimensions(65'535, 1'525));
    EXPECT_TRUE(ImageDecoding::acceptsDimensions(10'000, 10'000));
    EXPECT_FALSE(ImageDecoding::acceptsDimensions(10'000, 10'001));
    EXPECT_FALSE(ImageDecoding::acceptsDimensions(65'536, 1));
    EXPECT_FALSE(ImageDecoding::acceptsDimensions(0, 1));
    EXPECT_FALSE(ImageDecoding::acceptsDimensions(1, -1));
    // The bound holds before any pixel is read: a huge declared size costs nothing.
    auto tiny = ImageDecoding::decode(bytesOf(pngDeclaring(1, 1)), 512);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->pixel(0, 0), 0xFFFF0000u);
}

TEST(ImageDecodingTests, DecodedSizes)
{
    struct Case {
        const char* name;
        std::string bytes;
        int maxPixelSize;
        int width;
        int height;
    } cases[] = {
        { "large JPEG is reduced", jpegPicture(4000, 2000), 1280, 1280, 640 },
        { "small JPEG is not enlarged", jpegPicture(100, 50), 1280, 100, 50 },
        { "JPEG reduced between DCT scales", jpegPicture(1600, 900), 1024, 1024, 576 },
        { "portrait JPEG is limited by its height", jpegPicture(300, 600), 256, 128, 256 },
        { "large PNG is reduced", pngPicture(2000, 1000), 640, 640, 320 },
        { "PNG reduced by less than half", pngPicture(300, 200), 250, 250, 167 },
        { "interlaced PNG", pngPicture(300, 200, { .interlaced = true }), 150, 150, 100 },
        { "thin picture keeps a pixel", pngPicture(2000, 2), 100, 100, 1 },
        { "one pixel", pngPicture(1, 1), 1, 1, 1 },
    };
    for (const Case& testCase : cases) {
        auto bitmap = ImageDecoding::decode(bytesOf(testCase.bytes), testCase.maxPixelSize);
        ASSERT_TRUE(bitmap) << testCase.name;
        EXPECT_EQ(bitmap->width, testCase.width) << testCase.name;
        EXPECT_EQ(bitmap->height, testCase.height) << testCase.name;
        EXPECT_EQ(bitmap->pixels.size(), static_cast<std::size_t>(testCase.width) * testCase.height) << testCase.name;
    }
}

TEST(ImageDecodingTests, ReducedPicturesKeepTheirContent)
{
    for (const std::string& bytes : { jpegPicture(1000, 500), pngPicture(1000, 500) }) {
        auto bitmap = ImageDecoding::decode(bytesOf(bytes), 100);
        ASSERT_TRUE(bitmap);
        // Red grows to the right, green downwards; the picture is opaque.
        EXPECT_LT(redOf(bitmap->pixel(0, 0)), 20);
        EXPECT_GT(redOf(bitmap->pixel(99, 0)), 235);
        EXPECT_GT(greenOf(bitmap->pixel(0, 49)), 235);
        EXPECT_EQ(alphaOf(bitmap->pixel(50, 25)), 255);
    }
}

TEST(ImageDecodingTests, TransparencyIsPremultipliedAndKept)
{
    auto bitmap = ImageDecoding::decode(bytesOf(pngPicture(400, 100, { .alpha = true })), 100);
    ASSERT_TRUE(bitmap);
    // The clear left half lends no colour to its neighbours.
    EXPECT_EQ(bitmap->pixel(10, 10), 0u);
    EXPECT_EQ(alphaOf(bitmap->pixel(90, 10)), 255);
}

TEST(ImageDecodingTests, JPEGOrientationIsApplied)
{
    struct Case {
        std::optional<int> orientation;
        int width;
        int height;
        // Where the stored picture's greenest corner (bottom-left) ends up.
        int greenX;
        int greenY;
    } cases[] = {
        { std::nullopt, 40, 20, 0, 19 },
        { 1, 40, 20, 0, 19 },
        { 3, 40, 20, 39, 0 },
        { 6, 20, 40, 0, 0 },
        { 8, 20, 40, 19, 39 },
        { 9, 40, 20, 0, 19 },
    };
    for (const Case& testCase : cases) {
        auto bitmap = ImageDecoding::decode(bytesOf(jpegPicture(40, 20, testCase.orientation)), 100);
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->width, testCase.width) << testCase.orientation.value_or(0);
        EXPECT_EQ(bitmap->height, testCase.height) << testCase.orientation.value_or(0);
        std::uint32_t corner = bitmap->pixel(testCase.greenX, testCase.greenY);
        EXPECT_GT(greenOf(corner), 220) << testCase.orientation.value_or(0);
        EXPECT_LT(redOf(corner), 30) << testCase.orientation.value_or(0);
    }
}

TEST(ImageDecodingTests, MalformedExifBlocksMeanUpright)
{
    auto block = [](std::initializer_list<std::uint8_t> bytes) { return std::vector<std::uint8_t>(bytes); };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> app1;
        int orientation;
    } cases[] = {
        { "big-endian", block({ 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0 }), 6 },
        { "directory past the end", block({ 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 0xFF, 0, 0, 0, 1, 0 }), 1 },
        { "entry cut off", block({ 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 5, 0, 0x12, 0x01, 3 }), 1 },
        { "orientation out of range", block({ 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 0, 1, 0, 0 }), 1 },
        { "not Exif", block({ 'X', 'M', 'P', 0, 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0 }), 1 },
        { "wrong byte order mark", block({ 'E', 'x', 'i', 'f', 0, 0, 'I', 'M', 42, 0, 8, 0, 0, 0 }), 1 },
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(ImageDecoding::exifOrientation(testCase.app1), testCase.orientation) << testCase.name;
}

}  // namespace
}  // namespace murel
