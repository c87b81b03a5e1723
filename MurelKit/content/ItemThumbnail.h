#pragma once

#include "content/PictureBitmap.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Turns an item's stored picture (an image data URL) into a bitmap. Stateless; safe on any
// thread.
namespace murel::ItemThumbnail {

// Why a stored picture gives no bitmap, for a user told what is wrong with their file.
enum class Failure {
    // The text is no Base64 image data URL, or its bytes are neither JPEG nor PNG.
    noPicture,
    // A JPEG or PNG that is damaged or cut short.
    corrupt,
    // A sound JPEG or PNG with more pixels than may be decoded, for its size or for the way it
    // is stored.
    tooLarge,
};

struct Refusal {
    Failure failure = Failure::noPicture;
    // For a picture too large, the words that say so, with its size and the limit: "the
    // picture is too large: 4000x3000 pixels (12.0 million); stored the way it is, the limit
    // is 6.7 million pixels". Empty otherwise.
    std::string detail;

    bool operator==(const Refusal&) const = default;
};

// The picture with its longer side at most maxPixelSize pixels (never enlarged), with its
// stored orientation applied, or why there is none. The declared subtype is not looked at:
// the bytes decide.
std::variant<PictureBitmap, Refusal> read(std::string_view dataURL, int maxPixelSize);

// The same picture; absent unless the text is a Base64 image data URL whose bytes are a sound
// JPEG or PNG.
std::optional<PictureBitmap> image(std::string_view dataURL, int maxPixelSize);

}  // namespace murel::ItemThumbnail
