#include "content/ImageDecoding.h"

#include "PictureSamples.h"
#include "PictureFixtures.h"
#include "PictureSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <variant>

namespace murel {
namespace {

using namespace murel::testing;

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
        { "JPEG whose data stops early at its end marker", jpeg.substr(0, jpeg.size() * 6 / 10) + "\xFF\xD9" },
        { "progressive JPEG whose data stops early at its end marker", [] {
            std::string progressive = progressiveJPEG(256, 256, 0);
            return progressive.substr(0, progressive.size() / 2) + "\xFF\xD9";
        }() },
        { "PNG declaring 100000 x 100000", pngDeclaring(100'000, 100'000) },
        { "PNG declaring a zero width", pngDeclaring(0, 10) },
        { "PNG declaring a zero height", pngDeclaring(10, 0) },
        { "PNG wider than 65535", pngDeclaring(65'536, 1) },
        { "PNG of more than 100 million pixels", pngDeclaring(20'000, 5'001) },
        { "PNG with a corrupt pixel checksum", withCorruptChecksum(png, "IDAT") },
        { "PNG with a corrupt header checksum", withCorruptChecksum(png, "IHDR") },
        { "PNG with a corrupt end checksum", withCorruptChecksum(png, "IEND") },
        { "PNG with a corrupt text chunk checksum", withCorruptChecksum(withChunk(png, pngChunk("tEXt", std::string("Title\0x", 7))), "tEXt") },
        { "PNG with a chunk longer than the bytes left", [&] {
            std::string tooLong = withChunk(png, pngChunk("tEXt", std::string("Title\0x", 7)));
            tooLong[8 + 25 + 3] = 100;
            return tooLong;
        }() },
        { "PNG without its end chunk", png.substr(0, png.size() - 12) },
        { "truncated PNG", png.substr(0, png.size() - 20) },
        { "PNG signature alone", png.substr(0, 8) },
        { "GIF", "GIF89a\x01\x00\x01\x00\x00\x00\x00;" },
        { "WebP", std::string("RIFF\x1a\x00\x00\x00WEBPVP8L\x0d\x00\x00\x00\x2f\x00\x00\x00\x10\x07\x10\x11\x11\x88\x88\xfe\x07\x00", 34) },
        { "nothing", "" },
    };
    for (const Case& testCase : cases)
        EXPECT_FALSE(ImageDecoding::decode(bytesOf(testCase.bytes), 512)) << testCase.name;
}

// Chunks that declare far more than the file holds are refused from their header, before
// anything is allocated for them (the fuzz corpus holds the files; libFuzzer's malloc limit
// catches a decoder that allocates what they declare).
TEST(ImageDecodingTests, ChunksDeclaringMoreThanTheFileHoldsAreRefused)
{
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        { "text chunk declaring 2 GiB", fixture("png-text-chunk-declares-2GiB.png") },
        { "compressed text chunk declaring 1.7 GiB", fixture("png-ztxt-chunk-declares-1.7GiB.png") },
        { "international text chunk", pngCutInChunkDeclaring("iTXt", 0x7FFF'FFFF) },
        { "palette suggestion", pngCutInChunkDeclaring("sPLT", 0x7FFF'FFFF) },
        { "unknown chunk", pngCutInChunkDeclaring("vpAg", 0x7FFF'FFFF) },
        { "Exif chunk", pngCutInChunkDeclaring("eXIf", 0x7FFF'FFFF) },
        { "pixel data", pngCutInChunkDeclaring("IDAT", 0x7FFF'FFFF) },
        { "length beyond 31 bits", pngCutInChunkDeclaring("tEXt", 0xFFFF'FFFF) },
    };
    for (const Case& testCase : cases) {
        ASSERT_FALSE(testCase.bytes.empty()) << testCase.name;
        EXPECT_FALSE(ImageDecoding::decode(bytesOf(testCase.bytes), 256)) << testCase.name;
    }
}

TEST(ImageDecodingTests, ChunksAThumbnailDoesNotNeedAreSkipped)
{
    std::string png = pngPicture(8, 8);
    // A compressed text chunk whose payload is not zlib data: it is never inflated.
    std::string damagedText = pngChunk("zTXt", std::string("Comment\0\0\xDE\xAD\xBE\xEF", 12));
    std::string withText = withChunk(withChunk(withChunk(png, pngChunk("tEXt", std::string("Title\0Sample", 12))), damagedText),
        pngChunk("iTXt", std::string("Author\0\0\0\0\0Someone", 18)), true);
    auto bitmap = ImageDecoding::decode(bytesOf(withText), 256);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(*bitmap, *ImageDecoding::decode(bytesOf(png), 256));
}

// What follows the last row cannot change the picture, so it is not inflated, and nothing
// wrong with it counts: a stream that goes on past the rows (by a gigabyte, in the worst file
// seen) costs nothing more.
TEST(ImageDecodingTests, PNGReadingStopsAfterTheLastRow)
{
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        { "stream that never ends", pngWithDataAfterItsRow(1'024) },
        { "stream that never ends, over many reads", pngWithDataAfterItsRow(4'000'000) },
        { "more pixel data than rows", pngWithDataAfterItsRow(1'024, true) },
        { "bytes after the stream's end", pngWithDataAfterItsRow(0, true, "\x01\x02\x03") },
        { "damaged data after the rows", pngWithDataAfterItsRow(1'024, false, "\xFF\xFF\xFF\xFF") },
    };
    for (const Case& testCase : cases) {
        auto bitmap = ImageDecoding::decode(bytesOf(testCase.bytes), 256);
        ASSERT_TRUE(bitmap) << testCase.name;
        EXPECT_EQ(bitmap->width, 1) << testCase.name;
        EXPECT_EQ(bitmap->pixel(0, 0), 0xFF00FF00u) << testCase.name;
    }
}

// Reading stops on the last row, so the rows of every pass must be counted right: too few
// would cut the picture short, too many would refuse it.
TEST(ImageDecodingTests, InterlacedPicturesOfAnySizeMatchTheirPlainForm)
{
    for (auto [width, height] : { std::pair { 1, 1 }, { 1, 2 }, { 2, 1 }, { 1, 9 }, { 9, 1 }, { 3, 5 }, { 5, 3 }, { 8, 8 }, { 9, 9 }, { 17, 3 }, { 4, 33 } }) {
        auto plain = ImageDecoding::decode(bytesOf(pngPicture(width, height)), 64);
        auto interlaced = ImageDecoding::decode(bytesOf(pngPicture(width, height, { .interlaced = true })), 64);
        ASSERT_TRUE(plain) << width << " x " << height;
        ASSERT_TRUE(interlaced) << width << " x " << height;
        EXPECT_EQ(*interlaced, *plain) << width << " x " << height;
    }
}

TEST(ImageDecodingTests, ProgressiveWorkIsBoundedByItsCost)
{
    // Each extra copy of the last scan is one more refinement pass over 4.2 million
    // coefficient positions.
    auto sound = ImageDecoding::decode(bytesOf(progressiveJPEG(2048, 2048, 6)), 256);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->width, 256);
    EXPECT_TRUE(ImageDecoding::decode(bytesOf(progressiveJPEG(2048, 2048, 17)), 256));
    EXPECT_FALSE(ImageDecoding::decode(bytesOf(progressiveJPEG(2048, 2048, 18)), 256));
    // A small picture may have many scans; the count alone is capped.
    EXPECT_TRUE(ImageDecoding::decode(bytesOf(progressiveJPEG(64, 64, 100)), 256));
    EXPECT_FALSE(ImageDecoding::decode(bytesOf(progressiveJPEG(64, 64, 101)), 256));
    // A picture of several scans is held whole while they come in; holding one of 34 million
    // pixels costs nearly all a picture may, before its first scan.
    EXPECT_FALSE(ImageDecoding::decode(bytesOf(progressiveJPEG(5792, 5792, 6)), 256));
    // A phone's 12-megapixel photograph, its colour at half resolution, stored progressive.
    std::vector<std::uint8_t> grey(4'032 * 3, 128);
    JPEGSample photograph { 4'032, 3'024, 3, JCS_RGB, [&](int) { return grey.data(); } };
    photograph.beforeStart = [](jpeg_compress_struct& encoder) { jpeg_simple_progression(&encoder); };
    auto work = ImageDecoding::jpegWork(bytesOf(encodedJPEG(photograph).bytes));
    ASSERT_TRUE(work);
    EXPECT_LE(*work, ImageDecoding::maxJPEGWork);
}

// A DC scan reads one position a block but still visits every block, and a visit costs far
// more than the read: a hundred such scans made a picture that was weighed as a fraction of the
// bound cost more than the costliest one taken. Every scan is weighed from its header before
// the first is decoded.
TEST(ImageDecodingTests, ScansAreWeighedByTheBlocksTheyVisit)
{
    struct Case {
        const char* name;
        int side;
        bool arithmetic;
        bool decodes;
    } cases[] = {
        { "Huffman, the largest taken", 3'368, false, true },
        { "Huffman, a block more each way", 3'376, false, false },
        { "arithmetic, the largest taken", 2'760, true, true },
        { "arithmetic, a block more each way", 2'768, true, false },
    };
    for (const Case& testCase : cases) {
        std::string bytes = jpegOfRepeatedDCScans(testCase.side, testCase.side, 100, testCase.arithmetic);
        auto work = ImageDecoding::jpegWork(bytesOf(bytes));
        ASSERT_TRUE(work) << testCase.name;
        EXPECT_EQ(*work <= ImageDecoding::maxJPEGWork, testCase.decodes) << testCase.name;
        auto decoded = ImageDecoding::decodeOrRefuse(bytesOf(bytes), 256);
        ASSERT_EQ(std::holds_alternative<PictureBitmap>(decoded), testCase.decodes) << testCase.name;
        if (auto* refusal = std::get_if<ImageDecoding::Refusal>(&decoded)) {
            EXPECT_EQ(refusal->reason, ImageDecoding::Refusal::Reason::tooLarge) << testCase.name;
        }
    }
    // The reproducer: a 5740 x 5740 picture in 1.9 KB.
    auto reproducer = ImageDecoding::decodeOrRefuse(bytesOf(fixture("jpeg-5740x5740-100-dc-scans-arithmetic.jpg")), 1280);
    ASSERT_TRUE(std::holds_alternative<ImageDecoding::Refusal>(reproducer));
    EXPECT_EQ(std::get<ImageDecoding::Refusal>(reproducer).reason, ImageDecoding::Refusal::Reason::tooLarge);
}

// A picture beyond the bound is refused before its first scan is decoded: with that scan's data
// gone, what decoding it would call damaged is still refused for its size.
TEST(ImageDecodingTests, APictureBeyondTheBoundIsRefusedBeforeItsFirstScan)
{
    std::string bytes = jpegOfRepeatedDCScans(3'376, 3'376, 100, false);
    std::size_t firstScan = bytes.find("\xFF\xDA");
    std::size_t data = firstScan + 2 + (static_cast<std::uint8_t>(bytes[firstScan + 2]) << 8 | static_cast<std::uint8_t>(bytes[firstScan + 3]));
    bytes.erase(data, bytes.find("\xFF\xDA", data) - data);
    auto decoded = ImageDecoding::decodeOrRefuse(bytesOf(bytes), 256);
    ASSERT_TRUE(std::holds_alternative<ImageDecoding::Refusal>(decoded));
    EXPECT_EQ(std::get<ImageDecoding::Refusal>(decoded).reason, ImageDecoding::Refusal::Reason::tooLarge);
}

// A sound picture beyond a bound is refused for its size, with the size and the limit for a
// picture stored the way it is; a damaged one is not.
TEST(ImageDecodingTests, RefusalsSayWhetherThePictureIsTooLargeOrDamaged)
{
    using enum ImageDecoding::Refusal::Reason;
    std::vector<std::uint8_t> grey(3'000 * 3, 128);
    JPEGSample fullColour { 3'000, 3'000, 3, JCS_RGB, [&](int) { return grey.data(); } };
    fullColour.beforeStart = [](jpeg_compress_struct& encoder) {
        encoder.comp_info[0].h_samp_factor = encoder.comp_info[0].v_samp_factor = 1;
        jpeg_simple_progression(&encoder);
    };
    std::string jpeg = jpegPicture(400, 300);
    struct Case {
        const char* name;
        std::string bytes;
        ImageDecoding::Refusal expected;
    } cases[] = {
        // Each colour at full resolution in ten scans: a photograph's size costs twice as much.
        { "progressive JPEG of full-resolution colour", encodedJPEG(fullColour).bytes, { tooLarge, 3'000, 3'000, 6'828'627 } },
        { "PNG of more than 100 million pixels", pngDeclaring(20'000, 5'001), { tooLarge, 20'000, 5'001, 100'000'000 } },
        { "PNG wider than a side may be", pngDeclaring(65'536, 1), { tooLarge, 65'536, 1, 100'000'000 } },
        { "PNG whose rows inflate beyond the bound", pngOfZeroRows(3'400, 3'400, { 16, PNG_COLOR_TYPE_RGBA }), { tooLarge, 3'400, 3'400, 11'110'748 } },
        { "interlaced PNG of more pixels than are held", pngOfZeroRows(4'097, 4'096, { 1, PNG_COLOR_TYPE_GRAY, true }), { tooLarge, 4'097, 4'096, 16'777'216 } },
        { "JPEG cut in its pixels", jpeg.substr(0, jpeg.size() * 6 / 10), {} },
        { "PNG declaring a zero width", pngDeclaring(0, 10), {} },
    };
    for (const Case& testCase : cases) {
        auto decoded = ImageDecoding::decodeOrRefuse(bytesOf(testCase.bytes), 256);
        ASSERT_TRUE(std::holds_alternative<ImageDecoding::Refusal>(decoded)) << testCase.name;
        EXPECT_EQ(std::get<ImageDecoding::Refusal>(decoded), testCase.expected) << testCase.name;
    }
}

// An arithmetic decoder reads each coefficient position far slower than a Huffman one: 192
// bytes that code every block of a 10000 x 10000 CMYK picture with only its last coefficient
// make it read 400 million of them.
TEST(ImageDecodingTests, ArithmeticCodedScansCostWhatTheyTake)
{
    EXPECT_FALSE(ImageDecoding::decode(bytesOf(fixture("jpeg-10000x10000-cmyk-arithmetic-coded.jpg")), 256));
    auto pixels = samplePixelsRGB(400, 300);
    JPEGSample sample { 400, 300, 3, JCS_RGB, [&](int y) { return &pixels[static_cast<std::size_t>(y) * 400 * 3]; } };
    for (bool progressive : { false, true }) {
        sample.beforeStart = [&](jpeg_compress_struct& encoder) {
            encoder.arith_code = TRUE;
            if (progressive)
                jpeg_simple_progression(&encoder);
        };
        auto bitmap = ImageDecoding::decode(bytesOf(encodedJPEG(sample).bytes), 100);
        ASSERT_TRUE(bitmap) << progressive;
        EXPECT_EQ(bitmap->width, 100) << progressive;
        EXPECT_LT(redOf(bitmap->pixel(0, 0)), 20) << progressive;
        EXPECT_GT(redOf(bitmap->pixel(99, 0)), 235) << progressive;
        EXPECT_GT(greenOf(bitmap->pixel(0, 74)), 235) << progressive;
    }
}

// The work of a PNG is what its rows inflate to, each byte also unfiltered, and what its
// pixels cost, not their count: rows of zeros deflate to almost nothing, so a few hundred
// kilobytes of a costly format inflate to the better part of a gigabyte.
TEST(ImageDecodingTests, PNGWorkIsBoundedByWhatItsRowsInflateTo)
{
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        PNGFormat format;
        bool decodes;
    } cases[] = {
        { "16-bit RGBA", 3'400, 3'400, { 16, PNG_COLOR_TYPE_RGBA }, false },
        { "16-bit RGBA at the widest", 65'535, 170, { 16, PNG_COLOR_TYPE_RGBA }, false },
        { "8-bit RGBA", 4'500, 4'500, { 8, PNG_COLOR_TYPE_RGBA }, false },
        // Each pixel is also put in place, in memory held for the whole picture.
        { "interlaced 8-bit RGBA", 3'000, 3'000, { 8, PNG_COLOR_TYPE_RGBA, true }, false },
        // Rows of single bits are cheap to inflate, but every pixel is still averaged.
        // Interlace pass rows of 16-bit samples cost twice their bytes.
        { "interlaced 16-bit RGBA", 2'420, 2'420, { 16, PNG_COLOR_TYPE_RGBA, true }, false },
        { "interlaced 16-bit RGBA, the largest taken", 1'999, 1'999, { 16, PNG_COLOR_TYPE_RGBA, true }, true },
        { "interlaced 16-bit RGBA, one more", 2'000, 2'000, { 16, PNG_COLOR_TYPE_RGBA, true }, false },
        { "1-bit grey", 9'400, 9'400, { 1, PNG_COLOR_TYPE_GRAY }, true },
        { "more 1-bit grey", 9'500, 9'500, { 1, PNG_COLOR_TYPE_GRAY }, false },
    };
    for (const Case& testCase : cases) {
        auto bitmap = ImageDecoding::decode(bytesOf(pngOfZeroRows(testCase.width, testCase.height, testCase.format)), 256);
        EXPECT_EQ(bitmap.has_value(), testCase.decodes) << testCase.name;
    }
}

// Every stored format is read as the samples it holds (grey, grey and alpha, RGB or RGBA, after
// palettes and transparency chunks are applied) and averaged as such.
TEST(ImageDecodingTests, PNGsOfEveryStoredFormatKeepTheirColours)
{
    // 4 x 2 pixels, as straight 8-bit RGBA.
    const std::uint8_t rgba[8][4] = {
        { 255, 0, 0, 255 }, { 0, 255, 0, 255 }, { 0, 0, 255, 128 }, { 40, 80, 120, 0 },
        { 200, 200, 200, 255 }, { 10, 20, 30, 64 }, { 250, 5, 100, 255 }, { 0, 0, 0, 255 },
    };
    const std::uint8_t levels[8] = { 0, 255, 255, 0, 255, 0, 0, 255 };
    auto premultiplied = [](std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint32_t alpha) {
        auto times = [&](std::uint32_t value) { return (value * alpha + 127) / 255; };
        return alpha << 24 | times(red) << 16 | times(green) << 8 | times(blue);
    };
    struct Case {
        const char* name;
        int bitDepth;
        int colourType;
        // The samples of pixel i, as the format stores them (before bit packing).
        std::function<std::vector<std::uint16_t>(int)> samples;
        std::function<std::uint32_t(int)> expected;
        std::function<void(png_structp, png_infop)> chunks = [](png_structp, png_infop) {};
    };
    const png_color palette[3] = { { 255, 0, 0 }, { 0, 0, 255 }, { 9, 9, 9 } };
    const png_byte paletteAlpha[2] = { 255, 100 };
    png_color_16 transparentGrey {};
    transparentGrey.gray = 255;
    Case cases[] = {
        { "RGBA", 8, PNG_COLOR_TYPE_RGBA, [&](int i) { return std::vector<std::uint16_t>(rgba[i], rgba[i] + 4); },
            [&](int i) { return premultiplied(rgba[i][0], rgba[i][1], rgba[i][2], rgba[i][3]); } },
        { "16-bit RGBA", 16, PNG_COLOR_TYPE_RGBA, [&](int i) { return std::vector<std::uint16_t> { std::uint16_t(rgba[i][0] * 257), std::uint16_t(rgba[i][1] * 257), std::uint16_t(rgba[i][2] * 257), std::uint16_t(rgba[i][3] * 257) }; },
            [&](int i) { return premultiplied(rgba[i][0], rgba[i][1], rgba[i][2], rgba[i][3]); } },
        { "RGB", 8, PNG_COLOR_TYPE_RGB, [&](int i) { return std::vector<std::uint16_t>(rgba[i], rgba[i] + 3); },
            [&](int i) { return premultiplied(rgba[i][0], rgba[i][1], rgba[i][2], 255); } },
        { "grey and alpha", 8, PNG_COLOR_TYPE_GRAY_ALPHA, [&](int i) { return std::vector<std::uint16_t> { rgba[i][1], rgba[i][3] }; },
            [&](int i) { return premultiplied(rgba[i][1], rgba[i][1], rgba[i][1], rgba[i][3]); } },
        { "16-bit grey", 16, PNG_COLOR_TYPE_GRAY, [&](int i) { return std::vector<std::uint16_t> { std::uint16_t(rgba[i][2] * 257) }; },
            [&](int i) { return premultiplied(rgba[i][2], rgba[i][2], rgba[i][2], 255); } },
        { "1-bit grey", 1, PNG_COLOR_TYPE_GRAY, [&](int i) { return std::vector<std::uint16_t> { std::uint16_t(levels[i] ? 1 : 0) }; },
            [&](int i) { return premultiplied(levels[i], levels[i], levels[i], 255); } },
        { "grey with a transparent level", 8, PNG_COLOR_TYPE_GRAY, [&](int i) { return std::vector<std::uint16_t> { levels[i] }; },
            [&](int i) { return levels[i] == 255 ? 0u : premultiplied(0, 0, 0, 255); },
            [&](png_structp writer, png_infop info) { png_set_tRNS(writer, info, nullptr, 0, &transparentGrey); } },
        { "2-bit palette with alpha", 2, PNG_COLOR_TYPE_PALETTE, [&](int i) { return std::vector<std::uint16_t> { std::uint16_t(i % 3) }; },
            [&](int i) { return premultiplied(palette[i % 3].red, palette[i % 3].green, palette[i % 3].blue, i % 3 == 1 ? 100 : 255); },
            [&](png_structp writer, png_infop info) {
                png_set_PLTE(writer, info, palette, 3);
                png_set_tRNS(writer, info, paletteAlpha, 2, nullptr);
            } },
    };
    for (const Case& testCase : cases) {
        for (bool interlaced : { false, true }) {
            std::vector<std::uint8_t> bytes;
            int bitsPerPixel = 0;
            for (int y = 0; y < 2; ++y) {
                std::vector<std::uint16_t> row;
                for (int x = 0; x < 4; ++x) {
                    auto samples = testCase.samples(y * 4 + x);
                    row.insert(row.end(), samples.begin(), samples.end());
                    bitsPerPixel = static_cast<int>(samples.size()) * testCase.bitDepth;
                }
                std::size_t rowStart = bytes.size();
                bytes.resize(rowStart + (4 * bitsPerPixel + 7) / 8);
                for (std::size_t index = 0; index < row.size(); ++index) {
                    if (testCase.bitDepth == 16) {
                        bytes[rowStart + index * 2] = static_cast<std::uint8_t>(row[index] >> 8);
                        bytes[rowStart + index * 2 + 1] = static_cast<std::uint8_t>(row[index]);
                    } else {
                        std::size_t bit = index * testCase.bitDepth;
                        bytes[rowStart + bit / 8] |= static_cast<std::uint8_t>(row[index] << (8 - testCase.bitDepth - bit % 8));
                    }
                }
            }
            std::string png = encodedPNG(4, 2, testCase.bitDepth, testCase.colourType, interlaced, bytes, testCase.chunks);
            std::string name = std::string(testCase.name) + (interlaced ? ", interlaced" : "");
            auto whole = ImageDecoding::decode(bytesOf(png), 4);
            ASSERT_TRUE(whole) << name;
            PictureBitmap expected { 4, 2, {} };
            for (int index = 0; index < 8; ++index)
                expected.pixels.push_back(testCase.expected(index));
            EXPECT_EQ(*whole, expected) << name;
            // Halved, each pixel is the average of a 2 x 2 block of premultiplied pixels.
            auto halved = ImageDecoding::decode(bytesOf(png), 2);
            ASSERT_TRUE(halved) << name;
            ASSERT_EQ(halved->pixels.size(), 2u) << name;
            for (int column = 0; column < 2; ++column) {
                std::uint32_t average = 0;
                for (int shift : { 24, 16, 8, 0 }) {
                    std::uint32_t sum = 0;
                    for (int index : { column * 2, column * 2 + 1, column * 2 + 4, column * 2 + 5 })
                        sum += (expected.pixels[index] >> shift) & 0xFF;
                    average |= ((sum + 2) / 4) << shift;
                }
                EXPECT_EQ(halved->pixels[column], average) << name << ", column " << column;
            }
        }
    }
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
        // Sizes whose shorter side rounds up: a DCT scale that covers the longer side alone
        // leaves it a pixel short.
        { "5 x 4 JPEG to 2", fixture("jpeg-5x4-refused-when-fitted-to-2.jpg"), 2, 2, 2 },
        { "339 x 200 JPEG to 128", fixture("jpeg-339x200-refused-when-fitted-to-128.jpg"), 128, 128, 76 },
        { "1637 x 936 JPEG to 1024", jpegPicture(1637, 936), 1024, 1024, 586 },
        { "portrait 936 x 1637 JPEG to 1024", jpegPicture(936, 1637), 1024, 586, 1024 },
        { "1462 x 976 JPEG to 1280", jpegPicture(1462, 976), 1280, 1280, 855 },
        { "large PNG is reduced", pngPicture(2000, 1000), 640, 640, 320 },
        { "PNG reduced by less than half", pngPicture(300, 200), 250, 250, 167 },
        { "339 x 200 PNG to 128", pngPicture(339, 200), 128, 128, 76 },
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

TEST(ImageDecodingTests, PNGOrientationIsApplied)
{
    auto exif = [](int orientation) {
        const unsigned char tiff[] = { 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, static_cast<unsigned char>(orientation), 0, 0, 0, 0, 0, 0 };
        return pngChunk("eXIf", std::string(reinterpret_cast<const char*>(tiff), sizeof tiff));
    };
    std::string png = pngPicture(40, 20);
    struct Case {
        const char* name;
        std::string bytes;
        int width;
        int height;
        // Where the stored picture's greenest corner (bottom-left) ends up.
        int greenX;
        int greenY;
    } cases[] = {
        { "orientation 6 from the field", fixture("png-4x2-exif-orientation-6.png"), 2, 4, -1, -1 },
        { "orientation 3", withChunk(png, exif(3)), 40, 20, 39, 0 },
        { "orientation 6", withChunk(png, exif(6)), 20, 40, 0, 0 },
        { "orientation 8", withChunk(png, exif(8)), 20, 40, 19, 39 },
        { "Exif after the pixels", withChunk(png, exif(6), true), 20, 40, 0, 0 },
        { "malformed Exif means upright", withChunk(png, pngChunk("eXIf", "XX\0*")), 40, 20, 0, 19 },
    };
    for (const Case& testCase : cases) {
        auto bitmap = ImageDecoding::decode(bytesOf(testCase.bytes), 100);
        ASSERT_TRUE(bitmap) << testCase.name;
        EXPECT_EQ(bitmap->width, testCase.width) << testCase.name;
        EXPECT_EQ(bitmap->height, testCase.height) << testCase.name;
        if (testCase.greenX < 0)
            continue;
        std::uint32_t corner = bitmap->pixel(testCase.greenX, testCase.greenY);
        EXPECT_GT(greenOf(corner), 220) << testCase.name;
        EXPECT_LT(redOf(corner), 30) << testCase.name;
    }
}

TEST(ImageDecodingTests, CMYKJPEGDecodesToItsColours)
{
    // Print workflows save CMYK; with the Adobe marker the ink values are stored inverted.
    // Red (no cyan, no black) on the left half, blue (no yellow, no black) on the right.
    std::vector<std::uint8_t> row;
    for (int x = 0; x < 16; ++x)
        row.insert(row.end(), x < 8 ? std::initializer_list<std::uint8_t> { 255, 0, 0, 255 } : std::initializer_list<std::uint8_t> { 0, 0, 255, 255 });
    JPEGSample sample { 16, 8, 4, JCS_CMYK, [&](int) { return row.data(); } };
    sample.beforeStart = [](jpeg_compress_struct& encoder) { jpeg_set_quality(&encoder, 95, TRUE); };
    std::string jpeg = encodedJPEG(sample).bytes;

    auto bitmap = ImageDecoding::decode(bytesOf(jpeg), 100);
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->width, 16);
    std::uint32_t red = bitmap->pixel(2, 4);
    std::uint32_t blue = bitmap->pixel(13, 4);
    EXPECT_EQ(alphaOf(red), 255);
    EXPECT_GT(redOf(red), 220);
    EXPECT_LT(greenOf(red), 40);
    EXPECT_LT(redOf(blue), 40);
    EXPECT_LT(greenOf(blue), 40);
    EXPECT_GT(static_cast<int>(blue & 0xFF), 220);
}

TEST(ImageDecodingTests, ExifOrientationIsFoundAfterAnXMPBlock)
{
    // Both blocks are APP1 segments; a file may carry its XMP block first.
    std::string xmp = "http://ns.adobe.com/xap/1.0/";
    xmp += '\0';
    xmp += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    std::size_t length = xmp.size() + 2;
    std::string segment = std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + xmp;
    std::string jpeg = jpegPicture(40, 20, 6);
    jpeg.insert(2, segment);

    auto bitmap = ImageDecoding::decode(bytesOf(jpeg), 100);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, 20);
    EXPECT_EQ(bitmap->height, 40);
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
