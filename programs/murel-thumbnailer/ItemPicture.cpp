#include "ItemPicture.h"

#include "content/ItemThumbnail.h"
#include "content/MurelItemCodec.h"
#include "content/MurelItemError.h"

#include <optional>

namespace murel::ItemPicture {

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
    auto picture = ItemThumbnail::decode(*thumbnail, maxPixelSize);
    if (auto* failure = std::get_if<ItemThumbnail::Failure>(&picture))
        return *failure == ItemThumbnail::Failure::noPicture ? Problem::noPicture : Problem::corrupt;
    return std::get<PictureBitmap>(std::move(picture));
}

}  // namespace murel::ItemPicture
