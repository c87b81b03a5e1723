/*
 * Turns an item file's bytes into its stored picture, or into a Problem that says whether the
 * file, its picture or the picture's bytes are at fault, and words that Problem as a line for the
 * user. decode never gives Kind::drawing; that kind is left to the caller.
 */
#include "ItemPicture.h"

#include "content/ItemThumbnail.h"
#include "content/MurelItemCodec.h"
#include "content/MurelItemError.h"

#include <optional>

namespace murel::ItemPicture {

std::string message(const Problem& problem, std::string_view input)
{
    std::string file(input);
    switch (problem.kind) {
    case Kind::notAnItem:
        return file + " is not a shader item file";
    case Kind::noPicture:
        return file + " holds no JPEG or PNG picture";
    case Kind::corrupt:
        return file + ": the picture is corrupt";
    case Kind::tooLarge:
        return file + ": " + problem.detail;
    case Kind::drawing:
        return file + ": the picture cannot be drawn";
    }
    return file;
}

std::variant<PictureBitmap, Problem> decode(std::string_view fileData, int maxPixelSize)
{
    std::optional<std::string> thumbnail;
    try {
        // Any MurelItemError from the codec means the bytes are not an item file at all.
        thumbnail = MurelItemCodec::decodeFileData(fileData).thumbnail;
    } catch (const MurelItemError&) {
        return Problem { Kind::notAnItem };
    }
    if (!thumbnail)
        return Problem { Kind::noPicture };
    auto picture = ItemThumbnail::read(*thumbnail, maxPixelSize);
    if (auto* refusal = std::get_if<ItemThumbnail::Refusal>(&picture)) {
        switch (refusal->failure) {
        case ItemThumbnail::Failure::noPicture:
            return Problem { Kind::noPicture };
        case ItemThumbnail::Failure::corrupt:
            return Problem { Kind::corrupt };
        case ItemThumbnail::Failure::tooLarge:
            // Only a picture that is too large carries a detail, the size and limit to print.
            return Problem { Kind::tooLarge, refusal->detail };
        }
    }
    return std::get<PictureBitmap>(std::move(picture));
}

}  // namespace murel::ItemPicture
