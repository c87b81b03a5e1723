#pragma once

#include "content/PictureBitmap.h"

#include <optional>
#include <string_view>
#include <variant>

// Turns an item's stored picture (an image data URL) into a bitmap. Stateless; safe on any
// thread.
namespace murel::ItemThumbnail {

// Why a stored picture gives no bitmap, for a user told what is wrong with their file.
enum class Failure {
    // The text is no Base64 image data URL, or its bytes are neither JPEG nor PNG.
    noPicture,
    // A JPEG or PNG that is damaged, cut short, or beyond the decoder's bounds.
    corrupt,
};

// The picture with its longer side at most maxPixelSize pixels (never enlarged), with its
// stored orientation applied, or why there is none. The declared subtype is not looked at:
// the bytes decide.
std::variant<PictureBitmap, Failure> decode(std::string_view dataURL, int maxPixelSize);

// The same picture; absent unless the text is a Base64 image data URL whose bytes are a sound
// JPEG or PNG.
std::optional<PictureBitmap> image(std::string_view dataURL, int maxPixelSize);

}  // namespace murel::ItemThumbnail
