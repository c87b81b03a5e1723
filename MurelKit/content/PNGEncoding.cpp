#include "content/PNGEncoding.h"

#include "content/CairoOwners.h"

#include <cairo.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <memory>
#include <vector>
#include <zlib.h>

namespace murel::PNGEncoding {

namespace {

// Everything libpng touches lives here, so a long jump out of it skips no destructor.
struct PNGWriteState {
    png_structp writer = nullptr;
    png_infop info = nullptr;
    Bytes output;
    std::vector<std::uint8_t> row;

    ~PNGWriteState() { png_destroy_write_struct(&writer, &info); }
};

void appendData(png_structp writer, png_bytep data, png_size_t length)
{
    auto& output = *static_cast<Bytes*>(png_get_io_ptr(writer));
    output.insert(output.end(), data, data + length);
}

void flushNothing(png_structp) { }

// Failures are reported by the caller, once; libpng would print its own lines too.
void failEncoding(png_structp writer, png_const_charp) { png_longjmp(writer, 1); }
void ignoreWarning(png_structp, png_const_charp) { }

// One row of native-endian premultiplied ARGB words as straight RGBA (or RGB) bytes, with
// cairo's rounding so both writers give the same pixels.
void convertRow(const std::uint32_t* pixels, int width, bool withAlpha, std::uint8_t* out)
{
    for (int x = 0; x < width; ++x) {
        const std::uint32_t pixel = pixels[x];
        const std::uint32_t alpha = withAlpha ? pixel >> 24 : 255;
        const std::uint32_t red = (pixel >> 16) & 0xFF;
        const std::uint32_t green = (pixel >> 8) & 0xFF;
        const std::uint32_t blue = pixel & 0xFF;
        if (!withAlpha) {
            out[0] = static_cast<std::uint8_t>(red);
            out[1] = static_cast<std::uint8_t>(green);
            out[2] = static_cast<std::uint8_t>(blue);
            out += 3;
            continue;
        }
        if (alpha == 0) {
            out[0] = out[1] = out[2] = out[3] = 0;
        } else {
            out[0] = static_cast<std::uint8_t>((red * 255 + alpha / 2) / alpha);
            out[1] = static_cast<std::uint8_t>((green * 255 + alpha / 2) / alpha);
            out[2] = static_cast<std::uint8_t>((blue * 255 + alpha / 2) / alpha);
            out[3] = static_cast<std::uint8_t>(alpha);
        }
        out += 4;
    }
}

bool opaque(const unsigned char* data, int width, int height, int stride)
{
    for (int y = 0; y < height; ++y) {
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < width; ++x)
            if ((pixels[x] >> 24) != 0xFF)
                return false;
    }
    return true;
}

// Only libpng calls and buffers owned by state sit between the jump target and a jump.
bool write(PNGWriteState& state, const unsigned char* data, int width, int height, int stride, bool withAlpha)
{
    state.writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failEncoding, ignoreWarning);
    if (!state.writer)
        return false;
    state.info = png_create_info_struct(state.writer);
    if (!state.info)
        return false;
    if (setjmp(png_jmpbuf(state.writer)))
        return false;
    png_set_write_fn(state.writer, &state.output, appendData, flushNothing);
    // One cheap filter and run-length matching: a fraction of the default's time on a
    // thumbnail, for a file about as small.
    png_set_compression_level(state.writer, Z_BEST_SPEED);
    png_set_filter(state.writer, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_strategy(state.writer, Z_RLE);
    png_set_IHDR(state.writer, state.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
        withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(state.writer, state.info);
    for (int y = 0; y < height; ++y) {
        convertRow(reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride), width, withAlpha, state.row.data());
        png_write_row(state.writer, state.row.data());
    }
    png_write_end(state.writer, state.info);
    return true;
}

}  // namespace

std::optional<Bytes> encode(cairo_surface_t* surface)
{
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)
        return std::nullopt;
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    if (!data || width < 1 || height < 1)
        return std::nullopt;
    // An opaque picture needs no alpha channel, as cairo's writer also decides.
    const bool withAlpha = format == CAIRO_FORMAT_ARGB32 && !opaque(data, width, height, stride);
    auto state = std::make_unique<PNGWriteState>();
    state->row.resize(static_cast<std::size_t>(width) * (withAlpha ? 4 : 3));
    if (!write(*state, data, width, height, stride, withAlpha))
        return std::nullopt;
    return std::move(state->output);
}

std::optional<Bytes> drawn(int width, int height, const std::function<bool(cairo_t* context)>& draw)
{
    CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    {
        CairoContext context(cairo_create(surface.get()));
        if (!draw(context.get()) || cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
            return std::nullopt;
    }
    return encode(surface.get());
}

}  // namespace murel::PNGEncoding
