#pragma once

#include "content/PictureBitmap.h"

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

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

// Why a picture gives no bitmap.
struct Refusal {
    enum class Reason {
        // Damaged, cut short, not a JPEG or PNG, or holding what no sound encoder writes.
        unreadable,
        // Sound as far as its headers tell, but more than may be decoded here.
        tooLarge,
    };
    Reason reason = Reason::unreadable;
    // For a picture too large: its size, and the most pixels that a picture stored the way it
    // is (format, coding, sampling, scans) may have; a side above maxSide is too large whatever
    // the pixels.
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t pixelLimit = 0;

    bool operator==(const Refusal&) const = default;
};

using Decoded = std::variant<PictureBitmap, Refusal>;

// The refusal of a picture whose header declares that size: too large when both sides are at
// least 1 (with maxPixels as the limit), else unreadable.
Refusal refusalOfDimensions(std::int64_t width, std::int64_t height);

// The refusal of a width x height picture whose work, in a decoder's own units, is beyond the
// bound: the limit is the pixels that work would allow at the same cost per pixel.
Refusal refusalOfWork(std::int64_t width, std::int64_t height, double work, double bound);

// The work of decoding a JPEG, in units of a Huffman-coded sequential read of one coefficient
// position, as its headers tell it before any scan is decoded; absent when the header cannot be
// read. Decoding refuses a picture whose work is above maxJPEGWork, which keeps the costliest
// JPEG of any coding inside a thumbnail's time and still takes a progressive photograph of
// 4032 x 3024 pixels with its colour at half resolution both ways.
std::optional<double> jpegWork(std::span<const std::uint8_t> bytes);
inline constexpr double maxJPEGWork = 650'000'000;

// The picture with its longer side at most maxPixelSize, with the Exif orientation stored in
// the file applied, or why there is none: anything but a whole, sound JPEG or PNG within the
// bounds, or a maxPixelSize below 1, is refused.
Decoded decodeOrRefuse(std::span<const std::uint8_t> bytes, int maxPixelSize);
Decoded decodeJPEGOrRefuse(std::span<const std::uint8_t> bytes, int maxPixelSize);
Decoded decodePNGOrRefuse(std::span<const std::uint8_t> bytes, int maxPixelSize);

// The same picture; absent whatever the reason.
std::optional<PictureBitmap> decode(std::span<const std::uint8_t> bytes, int maxPixelSize);

// The orientation tag (1...8) of an Exif block as a JPEG's APP1 segment carries it
// ("Exif\0\0" and a TIFF structure); 1 when there is none or the block is malformed.
int exifOrientation(std::span<const std::uint8_t> app1);
// The same for a bare TIFF structure, as a PNG's eXIf chunk carries it.
int tiffOrientation(std::span<const std::uint8_t> tiff);

}  // namespace murel::ImageDecoding
