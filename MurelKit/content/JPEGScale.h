#pragma once

#include "content/ImageDecoding.h"

// The DCT scale a JPEG is decoded at on its way to a smaller picture: libjpeg reduces it by
// eighths while it decodes, and the area scaler takes it the rest of the way. Stateless.
namespace murel::JPEGScale {

// The smallest scale, in eighths (1...8), at which libjpeg's output is at least finalSize both
// ways, since the scaler only ever reduces; at 8 the picture comes whole.
int eighthsCovering(ImageDecoding::PixelSize picture, ImageDecoding::PixelSize finalSize);

}  // namespace murel::JPEGScale
