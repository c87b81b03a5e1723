#include "ItemPicture.h"

#include "content/ImageDecoding.h"
#include "content/MurelItemCodec.h"
#include "content/MurelItemError.h"
#include "support/Base64.h"

#include <optional>

namespace murel::ItemPicture {

namespace {

// The bytes of a Base64 image data URL, read as ItemThumbnail reads them (the declared
// subtype is not looked at); absent when the text is no such URL.
std::optional<Bytes> payload(std::string_view dataURL)
{
    constexpr std::string_view prefix = "data:image/";
    constexpr std::string_view payloadMarker = ";base64,";
    if (!dataURL.starts_with(prefix))
        return std::nullopt;
    std::size_t marker = dataURL.find(payloadMarker);
    if (marker == std::string_view::npos)
        return std::nullopt;
    return Base64::decode(dataURL.substr(marker + payloadMarker.size()));
}

}  // namespace

std::string message(Problem problem, std::string_view input)
{
    std::string file(input);
    switch (problem) {
    case Problem::notAnItem:
        return file + " is not a shader item file";
    case Problem::noPicture:
        return file + " holds no JPEG or PNG picture";
    case Problem::corrupt:
        return file + ": the picture is corrupt";
    case Problem::drawing:
        return file + ": the picture cannot be drawn";
    }
    return file;
}

std::variant<PictureBitmap, Problem> decode(std::string_view fileData, int maxPixelSize)
{
    std::optional<std::string> thumbnail;
    try {
        thumbnail = MurelItemCodec::decodeFileData(fileData).thumbnail;
    } catch (const MurelItemError&) {
        return Problem::notAnItem;
    }
    if (!thumbnail)
        return Problem::noPicture;
    auto bytes = payload(*thumbnail);
    thumbnail.reset();
    // The signature decides, as it does for the kit: a WebP or GIF picture is no picture here.
    if (!bytes || !ImageDecoding::detectFormat(*bytes))
        return Problem::noPicture;
    auto picture = ImageDecoding::decode(*bytes, maxPixelSize);
    if (!picture)
        return Problem::corrupt;
    return std::move(*picture);
}

}  // namespace murel::ItemPicture
