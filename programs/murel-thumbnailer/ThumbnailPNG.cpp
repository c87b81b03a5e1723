#include "ThumbnailPNG.h"

#include "ThumbnailProvider.h"

#include "content/PNGEncoding.h"

#include <cmath>

namespace murel::ThumbnailPNG {

namespace {

// Runs the reply's drawing on a transparent bitmap of the context size and encodes it, as a
// file manager's thumbnail service would.
std::optional<Bytes> render(const ThumbnailReply& reply)
{
    double width = std::round(reply.contextSize.width);
    double height = std::round(reply.contextSize.height);
    if (!(width >= 1 && height >= 1 && width <= maxSize && height <= maxSize))
        return std::nullopt;
    return PNGEncoding::drawn(static_cast<int>(width), static_cast<int>(height),
        [&](cairo_t* context) { return reply.drawingBlock(context, { width, height }); });
}

}  // namespace

std::variant<Bytes, ItemPicture::Problem> make(std::string_view fileData, int size)
{
    if (size < 1 || size > maxSize)
        return ItemPicture::Problem { ItemPicture::Kind::drawing };
    auto side = static_cast<double>(size);
    auto reply = ThumbnailProvider::provideThumbnail(fileData, { side, side }, 1);
    if (auto* problem = std::get_if<ItemPicture::Problem>(&reply))
        return *problem;
    auto png = render(std::get<ThumbnailReply>(reply));
    if (!png)
        return ItemPicture::Problem { ItemPicture::Kind::drawing };
    return std::move(*png);
}

}  // namespace murel::ThumbnailPNG
