#pragma once

#include "content/PictureBitmap.h"

#include <cstdint>
#include <optional>
#include <span>

// Bounded decoding of JPEG and PNG pictures that come from outside: the header is checked
// before any pixel buffer is made, and a large picture is reduced while it is read, so a
// crafted file can take only a bounded amount of memory and time. Stateless; safe on any
// thread.
namespace murel::ImageDecoding {

enum class Format { jpeg, png };

inline constexpr std::int64_t maxSide = 65'535;
inline constexpr std::int64_t maxPixels = 100'000'000;
// Interlaced PNG rows arrive in passes, so the whole picture is held once; this caps it.
inline constexpr std::int64_t maxInterlacedPixels = 16'777'216;
// The work of reading a PNG, counted in inflated bytes: what its rows inflate to (each row's
// filter byte and every interlace pass counted), each byte also unfiltered, plus a byte's worth
// for each pixel averaged and, for an interlaced picture, put in place in memory held for the
// whole of it. The bound keeps the costliest PNG of any format inside a thumbnail's time.
inline constexpr std::int64_t maxPNGWork = 100'000'000;

// The format told by the bytes' signature; never by a declared type.
std::optional<Format> detectFormat(std::span<const std::uint8_t> bytes);

// Whether a picture of that many pixels may be decoded at all.
bool acceptsDimensions(std::int64_t width, std::int64_t height);

struct PixelSize {
    int width = 0;
    int height = 0;

    bool operator==(const PixelSize&) const = default;
};

// The size a width x height picture gets when its longer side may be at most maxPixelSize:
// never enlarged, the shorter side rounded and at least 1.
PixelSize boundedSize(int width, int height, int maxPixelSize);

// The picture with its longer side at most maxPixelSize, with the Exif orientation stored in
// the file applied; absent for anything but a whole, sound JPEG or PNG within the bounds, or for a
// maxPixelSize below 1.
std::optional<PictureBitmap> decode(std::span<const std::uint8_t> bytes, int maxPixelSize);
std::optional<PictureBitmap> decodeJPEG(std::span<const std::uint8_t> bytes, int maxPixelSize);
std::optional<PictureBitmap> decodePNG(std::span<const std::uint8_t> bytes, int maxPixelSize);

// The orientation tag (1...8) of an Exif block as a JPEG's APP1 segment carries it
// ("Exif\0\0" and a TIFF structure); 1 when there is none or the block is malformed.
int exifOrientation(std::span<const std::uint8_t> app1);
// The same for a bare TIFF structure, as a PNG's eXIf chunk carries it.
int tiffOrientation(std::span<const std::uint8_t> tiff);

}  // namespace murel::ImageDecoding
