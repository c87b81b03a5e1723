/*
 * Checks PNGEncoding::encode against cairo's own PNG writer. Each case builds a surface two pixels
 * wide from raw pixel words and encodes it both ways. It then compares the pixels cairo reads back
 * from each PNG, and checks the colour type byte of the encoded one. A second test checks that a
 * null pointer, an alpha-only surface and a recording surface each give a result that tests false.
 * The callbacks let cairo stream PNGs to and from an in-memory Bytes buffer.
 */
#include "content/PNGEncoding.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace murel {
namespace {

// Lets unique_ptr destroy cairo surfaces, so each surface is freed on every exit path, including a
// failed ASSERT that returns early.
struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

// Read position that readBytes advances as cairo pulls a PNG in pieces; the buffer is pointed to,
// not owned.
struct ReadCursor {
    const Bytes* bytes;
    std::size_t offset = 0;
};

cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length)
{
    auto& cursor = *static_cast<ReadCursor*>(closure);
    // Subtracting first keeps the check free of overflow, since offset never passes the size. A
    // request longer than what is left gives a read error, so cairo fails the surface rather than
    // reading past the end.
    if (cursor.bytes->size() - cursor.offset < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, cursor.bytes->data() + cursor.offset, length);
    cursor.offset += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto& bytes = *static_cast<Bytes*>(closure);
    bytes.insert(bytes.end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// The premultiplied pixels cairo reads back from a PNG.
std::vector<std::uint32_t> pixelsOf(const Bytes& png)
{
    ReadCursor cursor { &png };
    Surface surface(cairo_image_surface_create_from_png_stream(readBytes, &cursor));
    // Checking the status rather than the pointer is needed because cairo hands back an error
    // surface, not null, when decoding fails.
    EXPECT_EQ(cairo_surface_status(surface.get()), CAIRO_STATUS_SUCCESS);
    int width = cairo_image_surface_get_width(surface.get());
    int height = cairo_image_surface_get_height(surface.get());
    int stride = cairo_image_surface_get_stride(surface.get());
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y) {
        // Rows are copied one by one because the stride can exceed width times four; any padding
        // at a row's end is skipped.
        const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface.get()) + y * stride);
        pixels.insert(pixels.end(), row, row + width);
    }
    return pixels;
}

Surface surfaceOf(cairo_format_t format, const std::vector<std::uint32_t>& pixels, int width)
{
    // The height is the pixel count over the width: six pixels at width 2 give three rows.
    Surface surface(cairo_image_surface_create(format, width, static_cast<int>(pixels.size()) / width));
    // Flushing before writing into the surface's memory, and marking it dirty afterwards, is what
    // cairo requires around direct pixel access.
    cairo_surface_flush(surface.get());
    int stride = cairo_image_surface_get_stride(surface.get());
    for (std::size_t index = 0; index < pixels.size(); ++index)
        std::memcpy(cairo_image_surface_get_data(surface.get()) + (index / width) * stride + (index % width) * 4, &pixels[index], 4);
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

// Byte 25 of a PNG is the IHDR colour type: 2 is RGB, 6 is RGB with alpha.
TEST(PNGEncoding, GivesThePixelsAndChannelsCairosOwnWriterGives)
{
    struct Case {
        const char* name;
        cairo_format_t format;
        std::vector<std::uint32_t> pixels;
        std::uint8_t colourType;
    };
    const Case cases[] = {
        {"translucent and transparent pixels", CAIRO_FORMAT_ARGB32, {0x00000000, 0x80402010, 0x01010101, 0xFF123456, 0x7F7F0000, 0xC0C0C0C0}, 6},
        {"an opaque picture", CAIRO_FORMAT_ARGB32, {0xFF000000, 0xFFFFFFFF, 0xFF123456, 0xFF654321}, 2},
        {"a picture without alpha", CAIRO_FORMAT_RGB24, {0x00102030, 0x12405060, 0x7F708090, 0x00A0B0C0}, 2},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Surface surface = surfaceOf(testCase.format, testCase.pixels, 2);
        auto png = PNGEncoding::encode(surface.get());
        ASSERT_TRUE(png);
        // The PNG must hold at least 26 bytes before byte 25 can be read.
        ASSERT_GT(png->size(), 25u);
        EXPECT_EQ((*png)[25], testCase.colourType);
        Bytes cairoPNG;
        ASSERT_EQ(cairo_surface_write_to_png_stream(surface.get(), appendBytes, &cairoPNG), CAIRO_STATUS_SUCCESS);
        // Comparing decoded pixels rather than bytes lets the two writers differ in compression
        // and chunks while still requiring the same image.
        EXPECT_EQ(pixelsOf(*png), pixelsOf(cairoPNG));
    }
}

TEST(PNGEncoding, RefusesWhatIsNoImageSurfaceItCanWrite)
{
    EXPECT_FALSE(PNGEncoding::encode(nullptr));
    Surface alphaOnly(cairo_image_surface_create(CAIRO_FORMAT_A8, 4, 4));
    EXPECT_FALSE(PNGEncoding::encode(alphaOnly.get()));
    Surface recording(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr));
    EXPECT_FALSE(PNGEncoding::encode(recording.get()));
}

}  // namespace
}  // namespace murel
