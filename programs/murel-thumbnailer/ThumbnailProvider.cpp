/*
 * Turns an item file into a thumbnail reply. The path overload reads the file and reduces any
 * failure to an absent reply, while the bytes overload does the work. It derives a pixel budget
 * from the longest requested side times the scale, decodes the item's picture within that budget,
 * and fits the bitmap's proportions into the requested size. It returns a drawing closure that
 * shares ownership of the decoded bitmap, so the bitmap lives as long as any copy of the reply.
 */
#include "ThumbnailProvider.h"

#include "PictureFiles.h"

#include "content/ImageDecoding.h"
#include "content/LookPicture.h"

#include <cmath>
#include <memory>

namespace murel {

namespace {

std::optional<int> pixelBudget(const Size& maximumSize, double scale)
{
    // The longest requested side in pixels, rounded up: 200 x 150 points at scale 2 gives
    // ceil(400) = 400. NaN, infinity, anything below 1 and anything above ImageDecoding::maxSide
    // give no budget.
    double budget = std::ceil(std::max(maximumSize.width, maximumSize.height) * scale);
    // Checked as a double first so nothing out of range reaches the integer.
    if (!std::isfinite(budget) || budget < 1 || budget > ImageDecoding::maxSide)
        return std::nullopt;
    return static_cast<int>(budget);
}

}  // namespace

std::optional<ThumbnailReply> ThumbnailProvider::provideThumbnail(const ThumbnailRequest& request)
{
    std::string contents;
    try {
        contents = PictureFiles::readItemFile(request.fileURL);
    } catch (const PictureFiles::Failure&) {
        // A file that cannot be read ends the same way as an unusable picture: no reply, and no
        // reason.
        return std::nullopt;
    }
    auto reply = provideThumbnail(contents, request.maximumSize, request.scale);
    if (auto* made = std::get_if<ThumbnailReply>(&reply))
        return std::move(*made);
    return std::nullopt;
}

std::variant<ThumbnailReply, ItemPicture::Problem> ThumbnailProvider::provideThumbnail(std::string_view fileData, const Size& maximumSize, double scale)
{
    auto budget = pixelBudget(maximumSize, scale);
    if (!budget)
        return ItemPicture::Problem { ItemPicture::Kind::drawing };
    auto decoded = ItemPicture::decode(fileData, *budget);
    if (auto* problem = std::get_if<ItemPicture::Problem>(&decoded))
        return *problem;
    auto held = std::make_shared<const PictureBitmap>(std::move(std::get<PictureBitmap>(decoded)));
    Size contextSize = maximumSize;
    // A bitmap with a zero side keeps the whole requested size as its context, because it has no
    // proportions to fit.
    if (held->width > 0 && held->height > 0)
        contextSize = LookPicture::fitted({ static_cast<double>(held->width), static_cast<double>(held->height) }, maximumSize);
    // The closure captures the shared_ptr by value, so every copy of the reply keeps the bitmap.
    // It draws into the full pixel rectangle the caller passes and always reports success.
    return ThumbnailReply { contextSize, [held](cairo_t* context, const Size& pixelSize) {
        LookPicture::draw(*held, context, { 0, 0, pixelSize.width, pixelSize.height });
        return true;
    } };
}

}  // namespace murel
