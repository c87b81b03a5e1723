/*
 * Resamples and reorients ARGB32 picture bitmaps. Each call returns a new bitmap and leaves the
 * original as it is. Scaling wraps both pixel buffers in cairo image surfaces and paints the
 * source onto the target through a scale transform. Orientation maps each destination pixel back
 * to one source pixel by index arithmetic and uses no cairo.
 */
#include "content/PictureBitmap.h"

#include "content/CairoOwners.h"

#include <cairo.h>

namespace murel {

PictureBitmap PictureBitmap::scaled(int newWidth, int newHeight) const
{
    // An empty source or a requested side below 1 yields the default empty bitmap, so no surface
    // of zero size is made.
    if (newWidth < 1 || newHeight < 1 || width < 1 || height < 1)
        return {};
    if (newWidth == width && newHeight == height)
        return *this;
    // The target starts zero-filled. Rows are exactly width words, hence the stride of width * 4
    // bytes. The size_t cast keeps the product from overflowing int.
    PictureBitmap result { newWidth, newHeight, std::vector<std::uint32_t>(static_cast<std::size_t>(newWidth) * newHeight, 0) };
    // cairo only reads the source surface, so lending it our const pixels is safe.
    CairoSurface source(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels.data())), CAIRO_FORMAT_ARGB32, width, height, width * 4));
    CairoSurface target(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(result.pixels.data()), CAIRO_FORMAT_ARGB32, newWidth, newHeight, newWidth * 4));
    CairoContext context(cairo_create(target.get()));
    // Example: 200x100 scaled to 50x25 sets both factors to 0.25, so the whole source lands on the
    // whole target.
    cairo_scale(context.get(), static_cast<double>(newWidth) / width, static_cast<double>(newHeight) / height);
    cairo_set_source_surface(context.get(), source.get(), 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(context.get());
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    // Padding keeps the edge pixels from blending with the transparent outside.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // SOURCE replaces the target pixels instead of blending over the zero fill, so translucent
    // source pixels keep their own alpha.
    cairo_set_operator(context.get(), CAIRO_OPERATOR_SOURCE);
    cairo_paint(context.get());
    // Flushing makes sure the painted pixels are in the buffer that result owns before it is
    // returned.
    cairo_surface_flush(target.get());
    // A failure that the context reports yields an empty bitmap rather than a partly painted one.
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
        return {};
    return result;
}

PictureBitmap PictureBitmap::oriented(int exifOrientation) const
{
    // Orientation 1 and out-of-range values return an unchanged copy.
    if (exifOrientation < 2 || exifOrientation > 8)
        return *this;
    // Orientations 5 to 8 swap the sides.
    bool transposed = exifOrientation >= 5;
    // The area does not change, so the pixel count stays the same even when the sides swap.
    PictureBitmap result { transposed ? height : width, transposed ? width : height, std::vector<std::uint32_t>(pixels.size()) };
    for (int y = 0; y < result.height; ++y) {
        for (int x = 0; x < result.width; ++x) {
            int sourceX = 0;
            int sourceY = 0;
            // Example: orientation 6 on a 4x3 source gives a 3x4 result. Result pixel (0,0) reads
            // source (0,2), the bottom-left corner, which turns the picture a quarter clockwise.
            switch (exifOrientation) {
            case 2: sourceX = width - 1 - x; sourceY = y; break;
            case 3: sourceX = width - 1 - x; sourceY = height - 1 - y; break;
            case 4: sourceX = x; sourceY = height - 1 - y; break;
            case 5: sourceX = y; sourceY = x; break;
            case 6: sourceX = y; sourceY = height - 1 - x; break;
            case 7: sourceX = width - 1 - y; sourceY = height - 1 - x; break;
            case 8: sourceX = width - 1 - y; sourceY = x; break;
            }
            result.pixels[static_cast<std::size_t>(y) * result.width + x] = pixel(sourceX, sourceY);
        }
    }
    return result;
}

}  // namespace murel
