/*
 * Tests that ItemThumbnail decodes base64 picture data URLs into bitmaps bounded by a maximum
 * side, or refuses them with a failure kind. The format is taken from the decoded bytes, not from
 * the declared subtype. read returns either a PictureBitmap or a Refusal, and image returns an
 * optional bitmap; the tests expect both to agree on the same input. Refusals for size carry a
 * detail text giving the size and the limit. Decoding from several threads must give the same
 * bitmaps as decoding on one.
 */
#include "content/ItemThumbnail.h"

#include "PictureSamples.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace murel {
namespace {

using namespace murel::testing;

// Each case gives an expected output size or a failure, and both entry points are checked against
// it.
TEST(ItemThumbnailTests, DataURLsAndSizes)
{
    std::string smallJPEG = jpegPicture(100, 50);
    // The raw base64 is reused to build malformed URLs by hand, which dataURL would not produce.
    std::string payload = Base64::encode(smallJPEG);
    using enum ItemThumbnail::Failure;
    // Half a JPEG still starts like one, so it is expected to fail as corrupt rather than as
    // noPicture.
    std::string cutJPEG = smallJPEG.substr(0, smallJPEG.size() / 2);
    struct Case {
        const char* name;
        std::string dataURL;
        int maxPixelSize;
        // For a size, the larger side is scaled to maxPixelSize and the other rounds to nearest:
        // 976*1280/1462 is about 854.5, giving 855.
        std::variant<std::pair<int, int>, ItemThumbnail::Failure> expected;
    } cases[] = {
        { "JPEG declared as PNG decodes", dataURL("png", smallJPEG), 1280, std::pair { 100, 50 } },
        { "PNG declared as JPEG decodes", dataURL("jpeg", pngPicture(60, 30)), 1280, std::pair { 60, 30 } },
        { "subtype is not looked at", "data:image/whatever;base64," + payload, 1280, std::pair { 100, 50 } },
        { "large picture is reduced", dataURL("jpeg", jpegPicture(4000, 2000)), 1280, std::pair { 1280, 640 } },
        { "picture whose shorter side rounds up, as the preview asks", dataURL("jpeg", jpegPicture(1462, 976)), 1280, std::pair { 1280, 855 } },
        { "small picture stays", dataURL("jpeg", smallJPEG), 1280, std::pair { 100, 50 } },
        { "first payload marker counts", "data:image/png;base64," + payload + ";base64,AAAA", 1280, noPicture },
        { "WebP", dataURL("webp", std::string("RIFF\x1a\x00\x00\x00WEBPVP8L", 16)), 1280, noPicture },
        { "GIF", dataURL("gif", "GIF89a\x01\x00\x01\x00\x00\x00\x00;"), 1280, noPicture },
        { "no payload marker", "data:image/jpeg," + payload, 1280, noPicture },
        { "not an image URL", "data:text/plain;base64," + payload, 1280, noPicture },
        { "white space in the payload", "data:image/jpeg;base64, " + payload, 1280, noPicture },
        { "URL-safe alphabet", "data:image/jpeg;base64,-_" + payload.substr(2), 1280, noPicture },
        { "empty payload", "data:image/jpeg;base64,", 1280, noPicture },
        { "JPEG cut short", dataURL("jpeg", cutJPEG), 1280, corrupt },
        { "PNG declaring too many pixels", dataURL("png", pngDeclaring(20'000, 20'000)), 1280, tooLarge },
        { "no pixels allowed", dataURL("jpeg", smallJPEG), 0, corrupt },
        { "negative size", dataURL("jpeg", smallJPEG), -5, corrupt },
    };
    for (const Case& testCase : cases) {
        // Both calls get the same input so that read and image can be checked against one
        // expectation.
        auto decoded = ItemThumbnail::read(testCase.dataURL, testCase.maxPixelSize);
        auto bitmap = ItemThumbnail::image(testCase.dataURL, testCase.maxPixelSize);
        auto* size = std::get_if<std::pair<int, int>>(&testCase.expected);
        // image must hold a bitmap exactly when the case expects a size.
        ASSERT_EQ(bitmap.has_value(), size != nullptr) << testCase.name;
        if (size) {
            // The dimensions are checked on image's bitmap only; for read, only the alternative it
            // holds is checked.
            ASSERT_TRUE(std::holds_alternative<PictureBitmap>(decoded)) << testCase.name;
            EXPECT_EQ(bitmap->width, size->first) << testCase.name;
            EXPECT_EQ(bitmap->height, size->second) << testCase.name;
        } else {
            // On failure, read must say which failure it was; image only reports that there is
            // none.
            ASSERT_TRUE(std::holds_alternative<ItemThumbnail::Refusal>(decoded)) << testCase.name;
            EXPECT_EQ(std::get<ItemThumbnail::Refusal>(decoded).failure, std::get<ItemThumbnail::Failure>(testCase.expected)) << testCase.name;
        }
    }
}

// A picture refused for its size says so, with its size and the limit; others say nothing more.
TEST(ItemThumbnailTests, APictureTooLargeSaysItsSizeAndTheLimit)
{
    struct Case {
        const char* name;
        std::string dataURL;
        // The detail text is compared exactly, so any change to the message wording fails this
        // test.
        ItemThumbnail::Refusal expected;
    } cases[] = {
        { "too many pixels", dataURL("png", pngDeclaring(20'000, 5'001)),
            { ItemThumbnail::Failure::tooLarge, "the picture is too large: 20000x5001 pixels (100.0 million); stored the way it is, the limit is 100.0 million pixels" } },
        { "too wide", dataURL("png", pngDeclaring(70'000, 2)),
            { ItemThumbnail::Failure::tooLarge, "the picture is too large: 70000x2 pixels; the limit is 65535 pixels a side" } },
        { "too costly for the way it is stored", dataURL("png", pngOfZeroRows(3'400, 3'400, { 16, PNG_COLOR_TYPE_RGBA })),
            { ItemThumbnail::Failure::tooLarge, "the picture is too large: 3400x3400 pixels (11.6 million); stored the way it is, the limit is 11.1 million pixels" } },
        { "damaged", dataURL("png", pngDeclaring(0, 10)), { ItemThumbnail::Failure::corrupt, "" } },
        { "not a picture", "data:image/png;base64,AAAA", { ItemThumbnail::Failure::noPicture, "" } },
    };
    for (const Case& testCase : cases) {
        // 20000x5001 is 100.02 million pixels, which prints as 100.0 million yet exceeds the limit
        // also printed as 100.0 million: the text keeps one decimal.
        auto decoded = ItemThumbnail::read(testCase.dataURL, 256);
        ASSERT_TRUE(std::holds_alternative<ItemThumbnail::Refusal>(decoded)) << testCase.name;
        EXPECT_EQ(std::get<ItemThumbnail::Refusal>(decoded).failure, testCase.expected.failure) << testCase.name;
        // For corrupt and noPicture the detail must be empty.
        EXPECT_EQ(std::get<ItemThumbnail::Refusal>(decoded).detail, testCase.expected.detail) << testCase.name;
    }
}

// 8 threads each decode both pictures 4 times, so there are 64 decodes to compare with the
// single-thread results.
TEST(ItemThumbnailTests, DecodesOnManyThreadsAtOnce)
{
    const std::string pictures[] = { dataURL("jpeg", jpegPicture(800, 600, 6)), dataURL("png", pngPicture(800, 600, { .alpha = true })) };
    std::vector<std::optional<PictureBitmap>> expected;
    for (const std::string& picture : pictures)
        expected.push_back(ItemThumbnail::image(picture, 300));
    // Both reference decodes must succeed; otherwise a failed decode would match an empty
    // expectation and hide errors.
    ASSERT_TRUE(expected[0] && expected[1]);
    // The counter is atomic because every thread increments the same one.
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        // The threads capture by reference, and they only read pictures and expected.
        threads.emplace_back([&] {
            for (int round = 0; round < 4; ++round) {
                for (std::size_t index = 0; index < 2; ++index) {
                    if (ItemThumbnail::image(pictures[index], 300) != expected[index])
                        ++mismatches;
                }
            }
        });
    }
    // Each thread is joined before the count is read, so every increment is seen.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace murel
