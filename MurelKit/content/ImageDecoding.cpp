/*
 * Holds the format-independent parts of bounded decoding: telling JPEG from PNG by signature,
 * checking sizes, building refusals and reading the Exif orientation tag from a TIFF structure.
 * decodeOrRefuse only picks the format's decoder. The TIFF reader checks each read against the
 * block's end, so a malformed block yields orientation 1 rather than a read outside it.
 */
#include "content/ImageDecoding.h"

#include "content/PNGChunks.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace murel::ImageDecoding {

std::optional<Format> detectFormat(std::span<const std::uint8_t> bytes)
{
    static constexpr std::array<std::uint8_t, 3> jpegSignature { 0xFF, 0xD8, 0xFF };
    if (bytes.size() >= jpegSignature.size() && std::equal(jpegSignature.begin(), jpegSignature.end(), bytes.begin()))
        return Format::jpeg;
    if (PNGChunks::hasSignature(bytes))
        return Format::png;
    return std::nullopt;
}

bool acceptsDimensions(std::int64_t width, std::int64_t height)
{
    // Each side is at most 65,535 before the product is taken, so width * height cannot overflow.
    return width >= 1 && height >= 1 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
}

Refusal refusalOfDimensions(std::int64_t width, std::int64_t height)
{
    // A side below 1 is no real size, so that header is unreadable rather than too large.
    if (width < 1 || height < 1)
        return {};
    return { Refusal::Reason::tooLarge, width, height, maxPixels };
}

Refusal refusalOfWork(std::int64_t width, std::int64_t height, double work, double bound)
{
    double pixels = static_cast<double>(width) * static_cast<double>(height);
    // Example: 1000 x 1000 with work 2e9 against a bound of 1e9 gives floor(1e6 x 1e9 / 2e9) =
    // 500,000 pixels, capped at maxPixels.
    auto limit = static_cast<std::int64_t>(std::floor(pixels * bound / work));
    return { Refusal::Reason::tooLarge, width, height, std::min(limit, maxPixels) };
}

PixelSize boundedSize(int width, int height, int maxPixelSize)
{
    int longer = std::max(width, height);
    if (longer <= maxPixelSize)
        return { width, height };
    auto shrink = [&](int side) {
        // Example: 4000 x 3000 with a limit of 1000 gives 1000 x 750; a very thin picture keeps
        // its shorter side at 1, not 0.
        return std::max(1, static_cast<int>(std::lround(static_cast<double>(side) * maxPixelSize / longer)));
    };
    return width >= height ? PixelSize { maxPixelSize, shrink(height) } : PixelSize { shrink(width), maxPixelSize };
}

Decoded decodeOrRefuse(std::span<const std::uint8_t> bytes, int maxPixelSize)
{
    auto format = detectFormat(bytes);
    if (maxPixelSize < 1 || !format)
        return Refusal {};
    return *format == Format::jpeg ? decodeJPEGOrRefuse(bytes, maxPixelSize) : decodePNGOrRefuse(bytes, maxPixelSize);
}

namespace {

std::optional<PictureBitmap> bitmapOf(Decoded decoded)
{
    if (auto* bitmap = std::get_if<PictureBitmap>(&decoded))
        return std::move(*bitmap);
    return std::nullopt;
}

}  // namespace

std::optional<PictureBitmap> decode(std::span<const std::uint8_t> bytes, int maxPixelSize) { return bitmapOf(decodeOrRefuse(bytes, maxPixelSize)); }

namespace {

// Reads TIFF integers in the byte order the block declares; out of range reads give nothing.
class TiffReader {
public:
    TiffReader(std::span<const std::uint8_t> tiff, bool bigEndian) : tiff_(tiff), bigEndian_(bigEndian) { }

    std::optional<std::uint32_t> read(std::size_t offset, int size) const
    {
        // Compared as size minus offset so a huge offset cannot wrap the sum; up to 4 bytes fit
        // the 32-bit result.
        if (offset > tiff_.size() || tiff_.size() - offset < static_cast<std::size_t>(size))
            return std::nullopt;
        std::uint32_t value = 0;
        for (int index = 0; index < size; ++index) {
            std::uint32_t byte = tiff_[offset + (bigEndian_ ? index : size - 1 - index)];
            value = (value << 8) | byte;
        }
        return value;
    }

private:
    std::span<const std::uint8_t> tiff_;
    bool bigEndian_;
};

}  // namespace

int exifOrientation(std::span<const std::uint8_t> app1)
{
    static constexpr std::array<std::uint8_t, 6> exifHeader { 'E', 'x', 'i', 'f', 0, 0 };
    if (app1.size() < exifHeader.size() || !std::equal(exifHeader.begin(), exifHeader.end(), app1.begin()))
        return 1;
    return tiffOrientation(app1.subspan(exifHeader.size()));
}

int tiffOrientation(std::span<const std::uint8_t> tiff)
{
    if (tiff.size() < 8)
        return 1;
    bool bigEndian = tiff[0] == 'M' && tiff[1] == 'M';
    if (!bigEndian && !(tiff[0] == 'I' && tiff[1] == 'I'))
        return 1;
    TiffReader reader(tiff, bigEndian);
    auto firstDirectory = reader.read(4, 4);
    // Bytes 2-3 must hold 42 and bytes 4-7 give the first directory's offset; a failed read
    // compares unequal to 42.
    if (reader.read(2, 2) != 42u || !firstDirectory)
        return 1;
    auto entryCount = reader.read(*firstDirectory, 2);
    if (!entryCount)
        return 1;
    constexpr std::uint32_t orientationTag = 0x0112;
    constexpr std::uint32_t shortType = 3;
    for (std::uint32_t index = 0; index < *entryCount; ++index) {
        // Entries are 12 bytes after the 2-byte count: tag at 0, type at 2, a SHORT value at 8.
        std::size_t entry = *firstDirectory + 2 + static_cast<std::size_t>(index) * 12;
        auto tag = reader.read(entry, 2);
        if (!tag)
            return 1;
        if (*tag != orientationTag)
            continue;
        auto value = reader.read(entry + 8, 2);
        // Only the first directory is searched and its first orientation tag decides: a wrong type
        // or a value outside 1-8 gives 1.
        if (reader.read(entry + 2, 2) != shortType || !value || *value < 1 || *value > 8)
            return 1;
        return static_cast<int>(*value);
    }
    return 1;
}

}  // namespace murel::ImageDecoding
