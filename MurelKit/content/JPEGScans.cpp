/*
 * Finds every scan header of a JPEG without decoding it. read steps from marker to marker,
 * skipping markers without a length and jumping over each segment by its length field. At a
 * start-of-scan segment it parses the header with scanHeader, then skips the entropy-coded data
 * with endOfEntropyData. Reading ends at the end-of-image marker, or at the first length, header
 * or marker that does not fit the bytes.
 */
#include "content/JPEGScans.h"

#include <cstring>
#include <optional>

namespace murel::JPEGScans {

namespace {

constexpr std::uint8_t markerByte = 0xFF;
constexpr std::uint8_t startOfImage = 0xD8;
constexpr std::uint8_t endOfImage = 0xD9;
constexpr std::uint8_t startOfScan = 0xDA;

bool isRestart(std::uint8_t code) { return code >= 0xD0 && code <= 0xD7; }
// Markers without a length field.
bool standsAlone(std::uint8_t code) { return isRestart(code) || code == 0x01 || code == startOfImage; }

// The offset of the next marker's 0xFF from `offset`, past fill bytes and anything else that
// is not a marker, as libjpeg skips it; the end when there is none.
std::size_t nextMarker(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    while (offset < bytes.size()) {
        const void* found = std::memchr(bytes.data() + offset, markerByte, bytes.size() - offset);
        if (!found)
            return bytes.size();
        offset = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes.data());
        std::size_t code = offset + 1;
        while (code < bytes.size() && bytes[code] == markerByte)
            ++code;
        if (code == bytes.size())
            return bytes.size();
        // A 0x00 after 0xFF is a stuffed data byte. Otherwise the returned offset is the last 0xFF
        // of the run, so bytes[offset + 1] is the code: FF FF DA at offsets 10 to 12 gives 11.
        if (bytes[code] != 0x00)
            return code - 1;
        offset = code + 1;
    }
    return bytes.size();
}

// Entropy-coded data runs to the first marker that is neither a stuffed 0xFF nor a restart.
std::size_t endOfEntropyData(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    for (;;) {
        offset = nextMarker(bytes, offset);
        // nextMarker only returns a non-end offset with a code byte after it, so offset + 1 is in
        // range; restart markers are skipped two bytes at a time.
        if (offset == bytes.size() || !isRestart(bytes[offset + 1]))
            return offset;
        offset += 2;
    }
}

std::optional<Scan> scanHeader(std::span<const std::uint8_t> segment)
{
    if (segment.empty())
        return std::nullopt;
    Scan scan;
    scan.componentCount = segment[0];
    // The header needs the count byte, an id and a table byte per component, then three bytes
    // more: 3 components need 10 bytes.
    if (scan.componentCount < 1 || scan.componentCount > 4 || segment.size() < 1 + 2 * static_cast<std::size_t>(scan.componentCount) + 3)
        return std::nullopt;
    for (int index = 0; index < scan.componentCount; ++index)
        scan.componentIds[index] = segment[1 + 2 * index];
    const std::uint8_t* tail = &segment[1 + 2 * scan.componentCount];
    scan.spectralStart = tail[0];
    scan.spectralEnd = tail[1];
    scan.approximationHigh = tail[2] >> 4;
    scan.approximationLow = tail[2] & 0x0F;
    return scan;
}

}  // namespace

std::vector<Scan> read(std::span<const std::uint8_t> bytes)
{
    std::vector<Scan> scans;
    std::size_t offset = 0;
    while ((offset = nextMarker(bytes, offset)) + 1 < bytes.size()) {
        std::uint8_t code = bytes[offset + 1];
        offset += 2;
        if (code == endOfImage)
            break;
        if (standsAlone(code))
            continue;
        if (bytes.size() - offset < 2)
            break;
        // The big-endian length counts its own two bytes, hence the minimum of 2 and a segment of
        // length - 2.
        std::size_t length = static_cast<std::size_t>(bytes[offset]) << 8 | bytes[offset + 1];
        if (length < 2 || bytes.size() - offset < length)
            break;
        std::span<const std::uint8_t> segment = bytes.subspan(offset + 2, length - 2);
        offset += length;
        if (code != startOfScan)
            continue;
        auto scan = scanHeader(segment);
        if (!scan)
            break;
        scans.push_back(*scan);
        offset = endOfEntropyData(bytes, offset);
    }
    return scans;
}

}  // namespace murel::JPEGScans
