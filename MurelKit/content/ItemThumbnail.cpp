#include "content/ItemThumbnail.h"

#include "content/ImageDecoding.h"
#include "support/Base64.h"

namespace murel::ItemThumbnail {

std::variant<PictureBitmap, Failure> decode(std::string_view dataURL, int maxPixelSize)
{
    constexpr std::string_view prefix = "data:image/";
    constexpr std::string_view payloadMarker = ";base64,";
    if (!dataURL.starts_with(prefix))
        return Failure::noPicture;
    std::size_t marker = dataURL.find(payloadMarker);
    if (marker == std::string_view::npos)
        return Failure::noPicture;
    auto bytes = Base64::decode(dataURL.substr(marker + payloadMarker.size()));
    if (!bytes || !ImageDecoding::detectFormat(*bytes))
        return Failure::noPicture;
    auto bitmap = ImageDecoding::decode(*bytes, maxPixelSize);
    if (!bitmap)
        return Failure::corrupt;
    return std::move(*bitmap);
}

std::optional<PictureBitmap> image(std::string_view dataURL, int maxPixelSize)
{
    auto decoded = decode(dataURL, maxPixelSize);
    if (auto* bitmap = std::get_if<PictureBitmap>(&decoded))
        return std::move(*bitmap);
    return std::nullopt;
}

}  // namespace murel::ItemThumbnail
