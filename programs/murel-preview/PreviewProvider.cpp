/*
 * Both entry points share one path. The path form reads the item's bytes and hands them to the
 * byte form, dropping the reason for any failure. The byte form decodes the stored picture, fits
 * it into box and draws a rounded PNG at scale pixels per point. It reports a Problem when
 * decoding or drawing fails.
 */
#include "PreviewProvider.h"

#include "PictureFiles.h"

#include "content/LookPicture.h"

namespace murel {

std::optional<PreviewReply> PreviewProvider::providePreview(const std::filesystem::path& fileURL)
{
    std::string contents;
    try {
        contents = PictureFiles::readItemFile(fileURL);
    } catch (const PictureFiles::Failure&) {
        return std::nullopt;
    }
    auto reply = providePreview(std::string_view(contents));
    if (auto* made = std::get_if<PreviewReply>(&reply))
        return std::move(*made);
    return std::nullopt;
}

std::variant<PreviewReply, ItemPicture::Problem> PreviewProvider::providePreview(std::string_view fileData)
{
    auto decoded = ItemPicture::decode(fileData, maxPixelSize);
    if (auto* problem = std::get_if<ItemPicture::Problem>(&decoded))
        return *problem;
    const auto& picture = std::get<PictureBitmap>(decoded);
    Size contentSize = box;
    // A picture with a zero dimension keeps the whole box as its content size.
    if (picture.width >= 1 && picture.height >= 1)
        contentSize = LookPicture::fitted({ static_cast<double>(picture.width), static_cast<double>(picture.height) }, box);
    auto png = LookPicture::roundedPNG(picture, { contentSize.width * scale, contentSize.height * scale });
    if (!png)
        return ItemPicture::Problem { ItemPicture::Kind::drawing };
    return PreviewReply { "image/png", contentSize, std::move(*png) };
}

}  // namespace murel
