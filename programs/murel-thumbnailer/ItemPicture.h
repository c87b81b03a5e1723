#pragma once

#include "content/PictureBitmap.h"

#include <string>
#include <string_view>
#include <variant>

// The picture stored in an item file, for the picture programs: unlike the kit's reading, a
// failure says which kind it is, so the user learns whether the file, its picture or its
// bytes are at fault.
namespace murel::ItemPicture {

enum class Problem {
    notAnItem,  // the bytes are no item file the codec reads
    noPicture,  // no stored picture, or one that is not a JPEG or PNG data URL
    corrupt,    // a JPEG or PNG that does not decode within the bounds
    drawing,    // the picture decoded but could not be drawn or encoded
};

// The line telling the user why `input` got no picture.
std::string message(Problem problem, std::string_view input);

// The item's picture with its longer side at most maxPixelSize pixels.
std::variant<PictureBitmap, Problem> decode(std::string_view fileData, int maxPixelSize);

}  // namespace murel::ItemPicture
