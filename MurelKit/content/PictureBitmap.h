#pragma once

#include <cstdint>
#include <vector>

namespace murel {

// A decoded picture in cairo's ARGB32 layout: one native-endian word per pixel, alpha in the
// top byte and premultiplied into the colour, rows of exactly `width` pixels.
struct PictureBitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t pixel(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }

    // The picture resampled to width x height with a smoothing filter; sizes below 1 give an
    // empty bitmap.
    PictureBitmap scaled(int newWidth, int newHeight) const;
    // The picture turned and mirrored as an Exif orientation tag (1...8) asks; other values
    // leave it as it is.
    PictureBitmap oriented(int exifOrientation) const;

    bool operator==(const PictureBitmap&) const = default;
};

}  // namespace murel
