#pragma once

#include "content/PictureBitmap.h"
#include "support/Bytes.h"

#include <optional>
#include <span>

// A picture made small enough to attach to a feedback report.
namespace murel::FeedbackImage {

// The picture as JPEG (quality 80, no alpha: transparent parts turn black), scaled so that its
// longer side is at most maxEdge and never enlarged. Nothing for an empty picture or a
// maxEdge below 1.
std::optional<Bytes> jpeg(const PictureBitmap& image, int maxEdge);

// The same for a JPEG or PNG file from outside, decoded within the picture decoder's bounds.
std::optional<Bytes> jpegFromFileData(std::span<const std::uint8_t> fileData, int maxEdge);

// The target size: each side times min(1, maxEdge / longer side), rounded half away from zero.
struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};
Size targetSize(int width, int height, int maxEdge);

}  // namespace murel::FeedbackImage
