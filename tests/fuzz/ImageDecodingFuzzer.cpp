// A picture from an item file as the preview and the thumbnail decode it: the first two bytes
// pick the largest pixel size asked for, the rest is the picture. Whatever decodes must be a
// whole bitmap within that size, in premultiplied ARGB.
#include "FuzzInput.h"
#include "content/ImageDecoding.h"
#include "content/PNGChunks.h"

#include <algorithm>

using namespace murel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // Up to 4096: past the preview's 1280 and the common thumbnail sizes, and small enough
    // that a sound picture is still reduced.
    int maxPixelSize = 1 + ((data[0] << 8 | data[1]) % 4096);
    std::span<const std::uint8_t> picture(data + 2, size - 2);
    (void)ImageDecoding::exifOrientation(picture);
    (void)ImageDecoding::tiffOrientation(picture);
    (void)PNGChunks::read(picture);
    auto bitmap = ImageDecoding::decode(picture, maxPixelSize);
    if (!bitmap)
        return 0;
    if (bitmap->width < 1 || bitmap->height < 1)
        fuzz::broken("a decoded picture has an empty side");
    if (std::max(bitmap->width, bitmap->height) > maxPixelSize)
        fuzz::broken("a decoded picture is larger than asked for");
    if (bitmap->pixels.size() != static_cast<std::size_t>(bitmap->width) * bitmap->height)
        fuzz::broken("a decoded picture's pixels do not fill it");
    for (std::uint32_t pixel : bitmap->pixels) {
        std::uint32_t alpha = pixel >> 24;
        if (((pixel >> 16) & 0xFF) > alpha || ((pixel >> 8) & 0xFF) > alpha || (pixel & 0xFF) > alpha)
            fuzz::broken("a decoded pixel is not premultiplied");
    }
    return 0;
}
