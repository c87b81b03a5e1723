#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

// The chunk structure of a PNG, read before any decoder sees the file: a chunk is only
// trusted once the file is known to hold all of it, so no declared length can make
// anything allocate or wait for bytes that are not there.
namespace murel::PNGChunks {

inline constexpr std::array<std::uint8_t, 8> signature { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };

// Whether bytes start as a PNG does; says nothing of what follows.
bool hasSignature(std::span<const std::uint8_t> bytes);

struct Layout {
    // The payload of the first eXIf chunk (a TIFF structure); empty when there is none.
    std::span<const std::uint8_t> exif;
};

// The layout of a whole PNG: the signature, then chunks that each fit in the bytes left and
// carry a matching checksum, starting with IHDR and ending with IEND (anything after it is
// ignored); absent for anything else.
std::optional<Layout> read(std::span<const std::uint8_t> bytes);

}  // namespace murel::PNGChunks
