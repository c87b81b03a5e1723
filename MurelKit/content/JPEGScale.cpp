#include "content/JPEGScale.h"

#include <cstdint>

namespace murel::JPEGScale {

namespace {

constexpr int wholeScale = 8;

// A side decoded at eighths / 8, as libjpeg sizes it: rounded up.
int scaledSide(int side, int eighths)
{
    return static_cast<int>((static_cast<std::int64_t>(side) * eighths + wholeScale - 1) / wholeScale);
}

}  // namespace

int eighthsCovering(ImageDecoding::PixelSize picture, ImageDecoding::PixelSize finalSize)
{
    for (int eighths = 1; eighths < wholeScale; ++eighths) {
        // The longer side alone will not do: the shorter one is rounded on its own.
        if (scaledSide(picture.width, eighths) >= finalSize.width && scaledSide(picture.height, eighths) >= finalSize.height)
            return eighths;
    }
    return wholeScale;
}

}  // namespace murel::JPEGScale
