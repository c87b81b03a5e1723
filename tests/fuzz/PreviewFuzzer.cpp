// murel-preview's whole path from the bytes of an item file to the PNG it writes: the
// preview fits 640 x 400 points and its PNG has two pixels per point.
#include "FuzzInput.h"
#include "ItemPictureMutator.h"
#include "PNGHeader.h"
#include "PreviewProvider.h"

#include <cmath>

using namespace murel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto made = PreviewProvider::providePreview(fuzz::textOf(data, size));
    auto* reply = std::get_if<PreviewReply>(&made);
    if (!reply)
        return 0;
    Size content = reply->contentSize;
    if (!(content.width >= 1 && content.height >= 1 && content.width <= 640 && content.height <= 400))
        fuzz::broken("a preview is not inside 640 x 400 points");
    if (content.width != 640 && content.height != 400)
        fuzz::broken("a preview does not fill the box on either side");
    auto header = fuzz::pngSize(reply->data);
    if (!header)
        fuzz::broken("a preview is no PNG");
    if (header->width != static_cast<int>(content.width) * 2 || header->height != static_cast<int>(content.height) * 2)
        fuzz::broken("a preview's PNG is not twice its size in points");
    return 0;
}
