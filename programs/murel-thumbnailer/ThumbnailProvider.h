#pragma once

#include "ItemPicture.h"

#include "support/Geometry.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

typedef struct _cairo cairo_t;

namespace murel {

// What a file manager asks for: the largest thumbnail it can show, in points, and its pixels
// per point.
struct ThumbnailRequest {
    std::filesystem::path fileURL;
    Size maximumSize;
    double scale = 1;
};

// A thumbnail to be drawn: the size of the context it wants, in points, and the drawing,
// which the caller runs on a context of that size in pixels and which holds the decoded
// picture for as long as the reply lives.
struct ThumbnailReply {
    Size contextSize;
    std::function<bool(cairo_t* context, const Size& pixelSize)> drawingBlock;
};

// Thumbnails of item files: the item's stored picture fitted into the request and drawn with
// rounded corners. Keeps no state; safe on any thread.
class ThumbnailProvider {
public:
    // Absent when the file cannot be read, is not an item, or has no JPEG or PNG picture
    // within the bounds: the file counts as corrupt.
    static std::optional<ThumbnailReply> provideThumbnail(const ThumbnailRequest& request);

    // The same for the bytes of an item file, saying why there is no reply.
    static std::variant<ThumbnailReply, ItemPicture::Problem> provideThumbnail(std::string_view fileData, const Size& maximumSize, double scale);
};

}  // namespace murel
