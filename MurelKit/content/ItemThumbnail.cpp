#include "content/ItemThumbnail.h"

#include "content/ImageDecoding.h"
#include "support/Base64.h"

namespace murel::ItemThumbnail {

std::optional<PictureBitmap> image(std::string_view dataURL, int maxPixelSize)
{
    constexpr std::string_view prefix = "data:image/";
    constexpr std::string_view payloadMarker = ";base64,";
    if (!dataURL.starts_with(prefix))
        return std::nullopt;
    std::size_t marker = dataURL.find(payloadMarker);
    if (marker == std::string_view::npos)
        return std::nullopt;
    auto bytes = Base64::decode(dataURL.substr(marker + payloadMarker.size()));
    if (!bytes)
        return std::nullopt;
    return ImageDecoding::decode(*bytes, maxPixelSize);
}

}  // namespace murel::ItemThumbnail
