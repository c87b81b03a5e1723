#pragma once

#include "content/PictureBitmap.h"

#include <optional>
#include <string_view>

// Turns an item's stored picture (an image data URL) into a bitmap. Stateless; safe on any
// thread.
namespace murel::ItemThumbnail {

// The picture with its longer side at most maxPixelSize pixels (never enlarged), with its
// stored orientation applied; absent unless the text is a Base64 image data URL whose bytes
// are a sound JPEG or PNG. The declared subtype is not looked at: the bytes decide.
std::optional<PictureBitmap> image(std::string_view dataURL, int maxPixelSize);

}  // namespace murel::ItemThumbnail
