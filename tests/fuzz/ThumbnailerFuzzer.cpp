// murel-thumbnailer's whole path from the bytes of an item file to the PNG it writes. A file
// manager runs it on every item file a user downloads, so every byte is hostile. Whatever
// it makes must be a PNG exactly as large as asked.
#include "FuzzInput.h"
#include "ItemPictureMutator.h"
#include "PNGHeader.h"
#include "ThumbnailPNG.h"

#include <algorithm>

using namespace murel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The size comes from the length, so the seeds stay whole item files; enlarging and
    // reducing both get their turn.
    constexpr int sizes[] = { 1, 37, 128, 256 };
    int side = sizes[size % 4];
    auto made = ThumbnailPNG::make(fuzz::textOf(data, size), side);
    auto* png = std::get_if<Bytes>(&made);
    if (!png)
        return 0;
    auto header = fuzz::pngSize(*png);
    if (!header)
        fuzz::broken("a thumbnail is no PNG");
    if (std::max(header->width, header->height) != side || std::min(header->width, header->height) < 1)
        fuzz::broken("a thumbnail does not fill the size asked for");
    return 0;
}
