/*
 * Reads pixels back out of what the picture code produced. Three helpers pull the alpha, red and
 * green bytes out of a 32-bit pixel laid out as 0xAARRGGBB. readPNG decodes PNG bytes through
 * cairo, feeding it from a local Reader that moves an offset through the bytes. It then repaints
 * the decoded surface onto an ARGB32 one and copies that row by row into a width-times-height
 * pixel vector, and it returns an empty optional when decoding fails.
 */
#pragma once

// Reading back what the picture code produced, for the picture tests.

#include "content/PictureBitmap.h"
#include "support/Bytes.h"

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <optional>

namespace murel::testing {

inline int alphaOf(std::uint32_t pixel) { return static_cast<int>(pixel >> 24); }
inline int redOf(std::uint32_t pixel) { return static_cast<int>((pixel >> 16) & 0xFF); }
inline int greenOf(std::uint32_t pixel) { return static_cast<int>((pixel >> 8) & 0xFF); }

// A PNG read back with cairo into the kit's bitmap layout.
inline std::optional<PictureBitmap> readPNG(const Bytes& png)
{
    struct Reader {
        const Bytes& bytes;
        std::size_t offset = 0;
    } reader { png };
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto& reader = *static_cast<Reader*>(closure);
            // The offset only grows after this check passes, so it never goes past the size and
            // the subtraction cannot wrap; with 100 bytes, offset 96 and a request for 8, only 4
            // remain and cairo gets a read error.
            if (reader.bytes.size() - reader.offset < length)
                return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, reader.bytes.data() + reader.offset, length);
            reader.offset += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    std::optional<PictureBitmap> bitmap;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        // Every format is turned into ARGB32 so the pixels read the same way.
        int width = cairo_image_surface_get_width(surface);
        int height = cairo_image_surface_get_height(surface);
        cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* context = cairo_create(argb);
        cairo_set_source_surface(context, surface, 0, 0);
        // SOURCE replaces the destination instead of blending over it, so each pixel's alpha comes
        // across unchanged.
        cairo_set_operator(context, CAIRO_OPERATOR_SOURCE);
        cairo_paint(context);
        cairo_destroy(context);
        cairo_surface_flush(argb);
        bitmap = PictureBitmap { width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height) };
        int stride = cairo_image_surface_get_stride(argb);
        for (int y = 0; y < height; ++y)
            std::memcpy(&bitmap->pixels[static_cast<std::size_t>(y) * width], cairo_image_surface_get_data(argb) + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(width) * 4);
        cairo_surface_destroy(argb);
    }
    cairo_surface_destroy(surface);
    return bitmap;
}

}  // namespace murel::testing
