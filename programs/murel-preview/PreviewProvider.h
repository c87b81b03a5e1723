#pragma once

#include "ItemPicture.h"

#include "support/Bytes.h"
#include "support/Geometry.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace murel {

// A prepared preview: PNG bytes and the size to show them at, in points (the bytes hold
// twice as many pixels each way).
struct PreviewReply {
    std::string contentType = "image/png";
    Size contentSize;
    Bytes data;
};

// Previews of item files: the item's stored picture fitted into 640 x 400 points and drawn
// with rounded corners at two pixels per point. Keeps no state; safe on any thread.
class PreviewProvider {
public:
    static constexpr int maxPixelSize = 1'280;
    static constexpr Size box { 640, 400 };
    static constexpr double scale = 2;

    // Absent when the file cannot be read, is not an item, has no JPEG or PNG picture within
    // the bounds, or the PNG cannot be made: the file counts as corrupt.
    static std::optional<PreviewReply> providePreview(const std::filesystem::path& fileURL);

    // The same for the bytes of an item file, saying why there is no preview: murel-preview's
    // whole path from the file's bytes to the PNG.
    static std::variant<PreviewReply, ItemPicture::Problem> providePreview(std::string_view fileData);
};

}  // namespace murel
