/*
 * Turns a Base64 image data URL into a bitmap. read checks the text's shape and decodes the Base64
 * payload. It leaves the format to the bytes and the decoding to ImageDecoding, then maps that
 * refusal onto this namespace's Refusal; image keeps only the bitmap. The helpers in the anonymous
 * namespace only build the words of a too-large refusal.
 */
#include "content/ItemThumbnail.h"

#include "content/ImageDecoding.h"
#include "support/Base64.h"

#include <cstdio>

namespace murel::ItemThumbnail {

namespace {

std::string pixelCount(std::int64_t pixels)
{
    char text[32];
    // Large counts get one decimal: 12000000 gives "12.0 million", while 999999 stays "999999".
    if (pixels >= 1'000'000)
        std::snprintf(text, sizeof text, "%.1f million", static_cast<double>(pixels) / 1'000'000);
    else
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(pixels));
    return text;
}

std::string tooLargeWords(const ImageDecoding::Refusal& refusal)
{
    std::string size = std::to_string(refusal.width) + "x" + std::to_string(refusal.height) + " pixels";
    // A side over maxSide is named first; otherwise the picture broke the pixel limit for the way
    // it is stored.
    if (refusal.width > ImageDecoding::maxSide || refusal.height > ImageDecoding::maxSide)
        return "the picture is too large: " + size + "; the limit is " + std::to_string(ImageDecoding::maxSide) + " pixels a side";
    return "the picture is too large: " + size + " (" + pixelCount(refusal.width * refusal.height) + "); stored the way it is, the limit is "
        + pixelCount(refusal.pixelLimit) + " pixels";
}

Refusal refusalOf(const ImageDecoding::Refusal& refusal)
{
    if (refusal.reason == ImageDecoding::Refusal::Reason::tooLarge)
        return { Failure::tooLarge, tooLargeWords(refusal) };
    // Every other decoder refusal counts as a damaged file, with no detail.
    return { Failure::corrupt, {} };
}

}  // namespace

std::variant<PictureBitmap, Refusal> read(std::string_view dataURL, int maxPixelSize)
{
    constexpr std::string_view prefix = "data:image/";
    constexpr std::string_view payloadMarker = ";base64,";
    // Every failure before decoding returns the default Refusal, which is noPicture.
    if (!dataURL.starts_with(prefix))
        return Refusal {};
    std::size_t marker = dataURL.find(payloadMarker);
    if (marker == std::string_view::npos)
        return Refusal {};
    auto bytes = Base64::decode(dataURL.substr(marker + payloadMarker.size()));
    if (!bytes || !ImageDecoding::detectFormat(*bytes))
        return Refusal {};
    auto decoded = ImageDecoding::decodeOrRefuse(*bytes, maxPixelSize);
    if (auto* refusal = std::get_if<ImageDecoding::Refusal>(&decoded))
        return refusalOf(*refusal);
    return std::get<PictureBitmap>(std::move(decoded));
}

std::optional<PictureBitmap> image(std::string_view dataURL, int maxPixelSize)
{
    auto decoded = read(dataURL, maxPixelSize);
    if (auto* bitmap = std::get_if<PictureBitmap>(&decoded))
        return std::move(*bitmap);
    return std::nullopt;
}

}  // namespace murel::ItemThumbnail
