/*
 * Checks LookPicture: fitted scales a size into a box keeping its aspect ratio, cornerRadius grows
 * with the width, draw paints a bitmap into a cairo context behind rounded corners and leaves the
 * context as it found it, roundedPNG renders a bitmap to a PNG of a given size, and image reads
 * the picture out of an item file. The sample helpers build JPEGs, data URLs and item files, and
 * readPNG decodes the results again so that sizes and the alpha of single pixels can be checked.
 */
#include "content/LookPicture.h"

#include "PictureSamples.h"
#include "content/ItemThumbnail.h"
#include "PictureSupport.h"
#include "fakes/TemporaryFolder.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace murel {
namespace {

using namespace murel::testing;

// Every pixel is opaque, so any transparent pixel in the output comes from the rounded clip and
// not from the picture.
PictureBitmap opaqueWhite(int width, int height)
{
    return { width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, 0xFFFFFFFF) };
}

// The smaller of the two scale factors is used: 1000 x 500 into 640 x 400 scales by 0.64 to 640 x
// 320, and 1600 x 900 into 99 x 99 gives 900 * 99 / 1600 = 55.69, which rounds to 56. Sizes with a
// zero, negative or NaN side fill the whole box, and a side that would round to 0, such as 801
// points of height shrunk by 400/801, is kept at one point.
TEST(LookPictureTests, Fitting)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Size size;
        Size box;
        Size expected;
    } cases[] = {
        { "wide picture", { 1000, 500 }, { 640, 400 }, { 640, 320 } },
        { "tall picture", { 300, 600 }, { 640, 400 }, { 200, 400 } },
        { "small picture is enlarged", { 64, 40 }, { 640, 400 }, { 640, 400 } },
        { "halves round away from zero", { 1600, 900 }, { 99, 99 }, { 99, 56 } },
        { "zero width", { 0, 500 }, { 640, 400 }, { 640, 400 } },
        { "negative height", { 100, -5 }, { 640, 400 }, { 640, 400 } },
        { "not a number", { nan, 5 }, { 640, 400 }, { 640, 400 } },
        { "a tall thin side keeps one point", { 1, 801 }, { 640, 400 }, { 1, 400 } },
        { "a wide thin side keeps one point", { 5000, 2 }, { 640, 400 }, { 640, 1 } },
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(LookPicture::fitted(testCase.size, testCase.box), testCase.expected) << testCase.name;
}

// The fitted size keeps the one-point width, so doubling it gives a 2 x 800 PNG rather than a
// picture of no width.
TEST(LookPictureTests, AThinPictureGetsAPreview)
{
    // The preview's own road: fit into 640 x 400 points, render at two pixels per point.
    auto picture = LookPicture::image(std::filesystem::path(MUREL_SOURCE_DIRECTORY) / "tests/content/fixtures/png-1x801-tall.murel", 1280);
    ASSERT_TRUE(picture);
    Size size = LookPicture::fitted({ static_cast<double>(picture->width), static_cast<double>(picture->height) }, { 640, 400 });
    auto png = LookPicture::roundedPNG(*picture, { size.width * 2, size.height * 2 });
    ASSERT_TRUE(png);
    auto drawn = readPNG(*png);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->width, 2);
    EXPECT_EQ(drawn->height, 800);
}

// The ratio is 16 / 157, so a width of 157 gives exactly 16 and a width of 1280 gives about 130.4.
TEST(LookPictureTests, CornerRadiusFollowsTheWidthOnly)
{
    EXPECT_EQ(LookPicture::cornerRadius(157), 16.0);
    EXPECT_EQ(LookPicture::cornerRatio, 0.10191082802547771);
    EXPECT_DOUBLE_EQ(LookPicture::cornerRadius(1280), 1280 * LookPicture::cornerRatio);
}

// After the translation by 5, the rectangle at 10,10 covers device pixels 15 to 172 across and 15
// to 115 down; afterwards the matrix must still hold that translation and the clip must again span
// the whole 200-pixel surface.
TEST(LookPictureTests, DrawClipsCornersAndRestoresTheContext)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 120);
    cairo_t* context = cairo_create(surface);
    cairo_translate(context, 5, 5);
    LookPicture::draw(opaqueWhite(4, 4), context, { 10, 10, 157, 100 });
    cairo_matrix_t matrix;
    cairo_get_matrix(context, &matrix);
    EXPECT_EQ(matrix.x0, 5);
    double clipX = 0, clipY = 0, clipRight = 0, clipBottom = 0;
    cairo_clip_extents(context, &clipX, &clipY, &clipRight, &clipBottom);
    EXPECT_EQ(clipRight - clipX, 200);
    cairo_destroy(context);
    // Cairo may still hold drawing that is not in the image data yet; flushing makes it visible
    // before the pixels are read.
    cairo_surface_flush(surface);
    // Rows are found through the surface's stride, which may be larger than four bytes times the
    // width.
    auto pixel = [&](int x, int y) {
        auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface));
        return row[x];
    };
    // The picture covers 15...172 x 15...115; radius 16 reaches 24 pixels along each side.
    EXPECT_EQ(alphaOf(pixel(15, 15)), 0);
    EXPECT_EQ(alphaOf(pixel(171, 114)), 0);
    EXPECT_EQ(alphaOf(pixel(15 + 30, 15)), 255);
    EXPECT_EQ(alphaOf(pixel(15, 15 + 30)), 255);
    EXPECT_EQ(alphaOf(pixel(90, 60)), 255);
    EXPECT_EQ(alphaOf(pixel(14, 60)), 0);
    // On the diagonal a 16-point corner lets the picture start 16 * (1 - 1/sqrt 2) = 4.7 in.
    EXPECT_EQ(alphaOf(pixel(15 + 3, 15 + 3)), 0);
    EXPECT_EQ(alphaOf(pixel(15 + 6, 15 + 6)), 255);
    cairo_surface_destroy(surface);
}

// The decoded JPEG is drawn at 1280 x 800; its four corner pixels are transparent, while the
// centre and the middle of the top edge are opaque, so the rounding stays in the corners.
TEST(LookPictureTests, RoundedPNGHasTheSizeAndTransparentCorners)
{
    auto picture = ItemThumbnail::image(dataURL("jpeg", jpegPicture(320, 200)), 1280);
    ASSERT_TRUE(picture);
    auto png = LookPicture::roundedPNG(*picture, { 1280, 800 });
    ASSERT_TRUE(png);
    auto decoded = readPNG(*png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 1280);
    EXPECT_EQ(decoded->height, 800);
    for (auto [x, y] : { std::pair { 0, 0 }, { 1279, 0 }, { 0, 799 }, { 1279, 799 } })
        EXPECT_EQ(alphaOf(decoded->pixel(x, y)), 0) << x << "," << y;
    EXPECT_EQ(alphaOf(decoded->pixel(640, 400)), 255);
    EXPECT_EQ(alphaOf(decoded->pixel(640, 0)), 255);
    // Fractions are dropped.
    auto fractional = readPNG(*LookPicture::roundedPNG(*picture, { 99.9, 50.5 }));
    EXPECT_EQ(fractional->width, 99);
    EXPECT_EQ(fractional->height, 50);
}

// Every size here yields no PNG: non-finite, zero or negative sides, a side such as 0.5 that
// truncates to zero, a single side of 65,536 even with a height of 1, and areas too large to
// allocate.
TEST(LookPictureTests, RoundedPNGRefusesSizesItCannotMake)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    PictureBitmap picture = opaqueWhite(2, 2);
    for (Size size : { Size { infinity, 10 }, Size { 10, nan }, Size { 0, 10 }, Size { 10, 0.5 }, Size { -10, 10 }, Size { 1e300, 1e300 }, Size { 65'536, 1 }, Size { 20'000, 20'000 } })
        EXPECT_FALSE(LookPicture::roundedPNG(picture, size)) << size.width << " x " << size.height;
}

// An item holding a 1600 x 900 JPEG gives a 1280 x 720 picture when read for 1280 pixels. A newer
// version or a shader beyond the codec's limits still gives a picture, but a file past 16,777,216
// bytes, an item without a readable JPEG, text that is not an item, a missing file and a folder
// give none.
TEST(LookPictureTests, PictureOfAnItemFile)
{
    TemporaryFolder folder;
    std::string jpeg = dataURL("jpeg", jpegPicture(1600, 900));
    std::string item = itemFile(jpeg);
    // Pads the item with trailing spaces, which JSON allows, so only the file size differs between
    // the two bound cases; it assumes the item is shorter than the target size.
    auto paddedTo = [&](std::size_t size) { return item + std::string(size - item.size(), ' '); };
    struct Case {
        const char* name;
        std::optional<std::string> contents;
        std::optional<std::pair<int, int>> size;
    } cases[] = {
        { "item with a JPEG", item, std::pair { 1280, 720 } },
        { "item of another version", itemFile(jpeg, 2), std::pair { 1280, 720 } },
        { "item breaking a codec limit", [&] {
            std::string longSource = itemFile(jpeg);
            // The 13-character source "void main(){}" is replaced by 70,000 characters, more than
            // the 65,536 units validate allows, to show image reads the picture without judging
            // the shader.
            return longSource.replace(longSource.find("void main(){}"), 13, std::string(70'000, 'x'));
        }(), std::pair { 1280, 720 } },
        { "file at the codec's bound", paddedTo(16'777'216), std::pair { 1280, 720 } },
        { "file past the codec's bound", paddedTo(16'777'217), std::nullopt },
        { "item without a picture", itemFile(std::nullopt), std::nullopt },
        { "item with a WebP picture", itemFile(dataURL("webp", std::string("RIFF\x1a\x00\x00\x00WEBPVP8L", 16))), std::nullopt },
        { "item with a malformed data URL", itemFile("data:image/jpeg,AAAA"), std::nullopt },
        { "not an item", R"({"name":"x"})", std::nullopt },
        { "not JSON", "\x89PNG", std::nullopt },
        { "no file", std::nullopt, std::nullopt },
    };
    for (const Case& testCase : cases) {
        std::filesystem::path file = folder.path() / "sample.murel";
        // Removing first means the "no file" case really finds nothing and every other case starts
        // from its own contents.
        std::filesystem::remove(file);
        if (testCase.contents)
            folder.write("sample.murel", *testCase.contents);
        auto picture = LookPicture::image(file, 1280);
        ASSERT_EQ(picture.has_value(), testCase.size.has_value()) << testCase.name;
        if (picture) {
            EXPECT_EQ(picture->width, testCase.size->first) << testCase.name;
            EXPECT_EQ(picture->height, testCase.size->second) << testCase.name;
        }
    }
    EXPECT_FALSE(LookPicture::image(folder.path(), 1280)) << "a folder";
    // libjpeg fills what is missing with grey and only warns.
    std::filesystem::path source(MUREL_SOURCE_DIRECTORY);
    EXPECT_FALSE(LookPicture::image(source / "tests/content/fixtures/jpeg-9000x9000-data-ends-early-with-end-marker.murel", 1280)) << "data ending early";
    // A pipe with no writer would block a plain read forever.
    std::filesystem::path pipe = folder.path() / "pipe.murel";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(LookPicture::image(pipe, 1280)) << "a pipe";
}

}  // namespace
}  // namespace murel
