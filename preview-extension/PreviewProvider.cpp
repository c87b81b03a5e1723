/*
 * Turns a file into a PNG preview: the picture, loaded within maxPixelSize, is fitted into box and
 * drawn with rounded corners at scale pixels per point. If there is no picture or the PNG fails,
 * there is no reply.
 */
#include "PreviewProvider.h"

#include "content/LookPicture.h"

namespace murel {

std::optional<PreviewReply> PreviewProvider::providePreview(const std::filesystem::path& fileURL)
{
    auto picture = LookPicture::image(fileURL, maxPixelSize);
    if (!picture)
        return std::nullopt;
    Size contentSize = box;
    // A picture with a zero dimension keeps the whole box as its size.
    if (picture->width >= 1 && picture->height >= 1)
        contentSize = LookPicture::fitted({ static_cast<double>(picture->width), static_cast<double>(picture->height) }, box);
    auto png = LookPicture::roundedPNG(*picture, { contentSize.width * scale, contentSize.height * scale });
    if (!png)
        return std::nullopt;
    return PreviewReply { "image/png", contentSize, std::move(*png) };
}

}  // namespace murel
