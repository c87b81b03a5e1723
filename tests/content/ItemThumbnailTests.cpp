#include "content/ItemThumbnail.h"

#include "PictureSamples.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace murel {
namespace {

using namespace murel::testing;

TEST(ItemThumbnailTests, DataURLsAndSizes)
{
    std::string smallJPEG = jpegPicture(100, 50);
    std::string payload = Base64::encode(smallJPEG);
    struct Case {
        const char* name;
        std::string dataURL;
        int maxPixelSize;
        std::optional<std::pair<int, int>> size;
    } cases[] = {
        { "JPEG declared as PNG decodes", dataURL("png", smallJPEG), 1280, std::pair { 100, 50 } },
        { "PNG declared as JPEG decodes", dataURL("jpeg", pngPicture(60, 30)), 1280, std::pair { 60, 30 } },
        { "subtype is not looked at", "data:image/whatever;base64," + payload, 1280, std::pair { 100, 50 } },
        { "large picture is reduced", dataURL("jpeg", jpegPicture(4000, 2000)), 1280, std::pair { 1280, 640 } },
        { "small picture stays", dataURL("jpeg", smallJPEG), 1280, std::pair { 100, 50 } },
        { "first payload marker counts", "data:image/png;base64," + payload + ";base64,AAAA", 1280, std::nullopt },
        { "WebP", dataURL("webp", std::string("RIFF\x1a\x00\x00\x00WEBPVP8L", 16)), 1280, std::nullopt },
        { "GIF", dataURL("gif", "GIF89a\x01\x00\x01\x00\x00\x00\x00;"), 1280, std::nullopt },
        { "no payload marker", "data:image/jpeg," + payload, 1280, std::nullopt },
        { "not an image URL", "data:text/plain;base64," + payload, 1280, std::nullopt },
        { "white space in the payload", "data:image/jpeg;base64, " + payload, 1280, std::nullopt },
        { "URL-safe alphabet", "data:image/jpeg;base64,-_" + payload.substr(2), 1280, std::nullopt },
        { "empty payload", "data:image/jpeg;base64,", 1280, std::nullopt },
        { "no pixels allowed", dataURL("jpeg", smallJPEG), 0, std::nullopt },
        { "negative size", dataURL("jpeg", smallJPEG), -5, std::nullopt },
    };
    for (const Case& testCase : cases) {
        auto bitmap = ItemThumbnail::image(testCase.dataURL, testCase.maxPixelSize);
        ASSERT_EQ(bitmap.has_value(), testCase.size.has_value()) << testCase.name;
        if (bitmap) {
            EXPECT_EQ(bitmap->width, testCase.size->first) << testCase.name;
            EXPECT_EQ(bitmap->height, testCase.size->second) << testCase.name;
        }
    }
}

TEST(ItemThumbnailTests, DecodesOnManyThreadsAtOnce)
{
    const std::string pictures[] = { dataURL("jpeg", jpegPicture(800, 600, 6)), dataURL("png", pngPicture(800, 600, { .alpha = true })) };
    std::vector<std::optional<PictureBitmap>> expected;
    for (const std::string& picture : pictures)
        expected.push_back(ItemThumbnail::image(picture, 300));
    ASSERT_TRUE(expected[0] && expected[1]);
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([&] {
            for (int round = 0; round < 4; ++round) {
                for (std::size_t index = 0; index < 2; ++index) {
                    if (ItemThumbnail::image(pictures[index], 300) != expected[index])
                        ++mismatches;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace murel
