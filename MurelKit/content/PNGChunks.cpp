/*
 * Walks a PNG chunk by chunk from just after the signature. Before a chunk's type is looked at,
 * its declared length is checked against the bytes left and its CRC-32 over type and payload is
 * compared. The walk requires IHDR first and ends at IEND. The eXIf payload it records is a span
 * into the caller's bytes, which must outlive the Layout.
 */
#include "content/PNGChunks.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace murel::PNGChunks {

namespace {

// Length, type and checksum around each payload.
constexpr std::size_t chunkOverhead = 12;
constexpr std::uint32_t maxChunkLength = 0x7FFF'FFFF;

std::uint32_t bigEndian32(const std::uint8_t* bytes)
{
    return std::uint32_t { bytes[0] } << 24 | std::uint32_t { bytes[1] } << 16 | std::uint32_t { bytes[2] } << 8 | bytes[3];
}

bool checksumMatches(std::span<const std::uint8_t> typeAndPayload, const std::uint8_t* stored)
{
    uLong checksum = crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt at a time; a chunk is below 2 GiB, so one call would do, but
    // the loop keeps that from being an assumption.
    for (std::span<const std::uint8_t> rest = typeAndPayload; !rest.empty();) {
        // Parts of at most 1 GiB always fit in zlib's uInt.
        auto part = static_cast<uInt>(std::min<std::size_t>(rest.size(), 1U << 30));
        checksum = crc32(checksum, rest.data(), part);
        rest = rest.subspan(part);
    }
    return checksum == bigEndian32(stored);
}

}  // namespace

bool hasSignature(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
}

std::optional<Layout> read(std::span<const std::uint8_t> bytes)
{
    if (!hasSignature(bytes))
        return std::nullopt;
    Layout layout;
    bool first = true;
    for (std::size_t offset = signature.size();;) {
        // The bytes left are compared rather than offset + 12, so nothing can overflow; offset
        // stays within size because each earlier chunk was shown to fit.
        if (bytes.size() - offset < chunkOverhead)
            return std::nullopt;
        std::uint32_t length = bigEndian32(&bytes[offset]);
        // For example, a length of 100 at offset 8 needs at least 120 bytes in all: 8 + 12 + 100.
        if (length > maxChunkLength || bytes.size() - offset - chunkOverhead < length)
            return std::nullopt;
        std::span<const std::uint8_t> typeAndPayload = bytes.subspan(offset + 4, 4 + std::size_t { length });
        // The stored CRC follows the payload, at offset + 8 + length.
        if (!checksumMatches(typeAndPayload, &bytes[offset + 8 + length]))
            return std::nullopt;
        std::string_view type(reinterpret_cast<const char*>(typeAndPayload.data()), 4);
        // IHDR must be the first chunk and may not appear again.
        if (first != (type == "IHDR"))
            return std::nullopt;
        first = false;
        // An eXIf after one with a payload is ignored.
        if (type == "eXIf" && layout.exif.empty())
            layout.exif = typeAndPayload.subspan(4);
        // Bytes after IEND are never examined.
        if (type == "IEND")
            return layout;
        offset += chunkOverhead + length;
    }
}

}  // namespace murel::PNGChunks
