#include "content/JPEGScans.h"

#include "PictureFixtures.h"
#include "PictureSamples.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

using namespace murel::testing;

// Every scan must be found, or its work goes uncounted until it is read: entropy data full of
// stuffed 0xFF bytes and restart markers must not end a scan early or hide the next one.
TEST(JPEGScansTests, EveryScanHeaderIsFound)
{
    auto pixels = samplePixelsRGB(96, 64, true);
    struct Case {
        const char* name;
        std::function<void(jpeg_compress_struct&)> setUp;
    } cases[] = {
        { "baseline", [](jpeg_compress_struct&) {} },
        { "progressive", [](jpeg_compress_struct& encoder) { jpeg_simple_progression(&encoder); } },
        { "progressive with restart markers", [](jpeg_compress_struct& encoder) {
            jpeg_simple_progression(&encoder);
            encoder.restart_interval = 1;
        } },
        { "arithmetic progressive with restart markers", [](jpeg_compress_struct& encoder) {
            encoder.arith_code = TRUE;
            jpeg_simple_progression(&encoder);
            encoder.restart_in_rows = 1;
        } },
    };
    for (const Case& testCase : cases) {
        JPEGSample sample { 96, 64, 3, JCS_RGB, [&](int y) { return &pixels[static_cast<std::size_t>(y) * 96 * 3]; } };
        sample.beforeStart = [&](jpeg_compress_struct& encoder) {
            jpeg_set_quality(&encoder, 100, TRUE);
            testCase.setUp(encoder);
        };
        // A comment holding marker-like bytes comes before the pixels.
        sample.afterStart = [](jpeg_compress_struct& encoder) { jpeg_write_marker(&encoder, JPEG_COM, reinterpret_cast<const JOCTET*>("\xFF\xDA\xFF\xD9"), 4); };
        EncodedJPEG jpeg = encodedJPEG(sample);
        auto scans = JPEGScans::read(bytesOf(jpeg.bytes));
        ASSERT_EQ(static_cast<int>(scans.size()), jpeg.scans) << testCase.name;
        EXPECT_EQ(scans.front().componentCount, 3) << testCase.name;
    }
}

TEST(JPEGScansTests, ScanHeadersAreReadAsWritten)
{
    std::string jpeg = jpegOfRepeatedDCScans(64, 64, 5, false);
    auto scans = JPEGScans::read(bytesOf(jpeg));
    ASSERT_EQ(scans.size(), 5u);
    JPEGScans::Scan dc { { 1 }, 1, 0, 0, 0, 0 };
    for (std::size_t index = 0; index < 4; ++index)
        EXPECT_EQ(scans[index], dc) << index;
    EXPECT_EQ(scans[4], (JPEGScans::Scan { { 1 }, 1, 1, 63, 0, 0 }));
    // Reading stops where the bytes end; every header before that still counts.
    std::size_t third = jpeg.find("\xFF\xDA", jpeg.find("\xFF\xDA", jpeg.find("\xFF\xDA") + 2) + 2);
    EXPECT_EQ(JPEGScans::read(bytesOf(jpeg.substr(0, third + 10))).size(), 3u);
    EXPECT_EQ(JPEGScans::read(bytesOf(jpeg.substr(0, third + 5))).size(), 2u);
    EXPECT_TRUE(JPEGScans::read({}).empty());
}

}  // namespace
}  // namespace murel
