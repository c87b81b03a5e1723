#pragma once

#include "content/PictureBitmap.h"

#include <string>
#include <string_view>
#include <utility>
#include <variant>

// The picture stored in an item file, for the picture programs: unlike the kit's reading, a
// failure says which kind it is, so the user learns whether the file, its picture or its
// bytes are at fault.
namespace murel::ItemPicture {

enum class Kind {
    notAnItem,  // the bytes are no item file the codec reads
    noPicture,  // no stored picture, or one that is not a JPEG or PNG data URL
    corrupt,    // a JPEG or PNG that is damaged or cut short
    tooLarge,   // a sound JPEG or PNG with more pixels than may be decoded
    drawing,    // the picture decoded but could not be drawn or encoded
};

struct Problem {
    Problem(Kind kind, std::string detail = {}) : kind(kind), detail(std::move(detail)) {}

    Kind kind;
    // For a picture too large: its size and the limit, in the user's words.
    std::string detail;
};

// The line telling the user why `input` got no picture.
std::string message(const Problem& problem, std::string_view input);

// The item's picture with its longer side at most maxPixelSize pixels.
std::variant<PictureBitmap, Problem> decode(std::string_view fileData, int maxPixelSize);

}  // namespace murel::ItemPicture
