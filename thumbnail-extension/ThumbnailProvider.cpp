/*
 * Builds a thumbnail reply for an item file. The larger requested side times the scale sets a
 * pixel budget, and LookPicture loads the picture within it. The context size is fitted to the
 * picture's proportions, and the reply carries a block that draws the picture into whatever pixel
 * rectangle it is given. A bad budget or a missing picture gives no reply.
 */
#include "ThumbnailProvider.h"

#include "content/ImageDecoding.h"
#include "content/LookPicture.h"

#include <cmath>
#include <memory>

namespace murel {

namespace {

std::optional<int> pixelBudget(const ThumbnailRequest& request)
{
    // For example, a 256 by 128 request at scale 2 gives a budget of 512, and a side of 100.2 at
    // scale 1 rounds up to 101.
    double budget = std::ceil(std::max(request.maximumSize.width, request.maximumSize.height) * request.scale);
    // Checked as a double first so nothing out of range reaches the integer.
    if (!std::isfinite(budget) || budget < 1 || budget > ImageDecoding::maxSide)
        return std::nullopt;
    return static_cast<int>(budget);
}

}  // namespace

std::optional<ThumbnailReply> ThumbnailProvider::provideThumbnail(const ThumbnailRequest& request)
{
    auto budget = pixelBudget(request);
    if (!budget)
        return std::nullopt;
    auto picture = LookPicture::image(request.fileURL, *budget);
    if (!picture)
        return std::nullopt;
    Size contextSize = request.maximumSize;
    // A picture with a zero side keeps the requested size, since fitting needs both sides.
    if (picture->width > 0 && picture->height > 0)
        contextSize = LookPicture::fitted({ static_cast<double>(picture->width), static_cast<double>(picture->height) }, request.maximumSize);
    // Shared so that every copy of the drawing block holds the same picture after this call
    // returns.
    auto held = std::make_shared<const PictureBitmap>(std::move(*picture));
    return ThumbnailReply { contextSize, [held](cairo_t* context, const Size& pixelSize) {
        LookPicture::draw(*held, context, { 0, 0, pixelSize.width, pixelSize.height });
        return true;
    } };
}

}  // namespace murel
