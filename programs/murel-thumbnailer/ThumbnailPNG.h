#pragma once

#include "ItemPicture.h"

#include "content/ImageDecoding.h"
#include "support/Bytes.h"

#include <string_view>
#include <variant>

// What murel-thumbnailer makes of an item file's bytes: the thumbnail as PNG bytes, one pixel
// per point, or why there is none. Stateless; safe on any thread.
namespace murel::ThumbnailPNG {

// The largest size taken: the preview's decoding size, at which the costliest picture the
// decoders take is still decoded, drawn and encoded within a thumbnail's time (file managers
// ask for at most 1024). Beyond it the drawing and encoding alone grow past that time.
inline constexpr int maxSize = 1'280;
static_assert(static_cast<std::int64_t>(maxSize) * maxSize <= ImageDecoding::maxPixels);

// The thumbnail fitted into size x size pixels; `size` must be from 1 to maxSize.
std::variant<Bytes, ItemPicture::Problem> make(std::string_view fileData, int size);

}  // namespace murel::ThumbnailPNG
