#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// The scan headers of a JPEG, read from its markers alone, so that the work of every scan is
// known before the first is decoded. Stateless; safe on any thread.
namespace murel::JPEGScans {

struct Scan {
    // The component identifiers the scan covers, as its header names them (1 to 4 of them).
    std::array<std::uint8_t, 4> componentIds {};
    int componentCount = 0;
    // The first and last coefficient position, and the bit positions of a progressive scan.
    int spectralStart = 0;
    int spectralEnd = 63;
    int approximationHigh = 0;
    int approximationLow = 0;

    bool operator==(const Scan&) const = default;
};

// Every scan header up to the end marker, in file order. Reading stops quietly where the
// structure ends or breaks: what follows could not be decoded either.
std::vector<Scan> read(std::span<const std::uint8_t> bytes);

}  // namespace murel::JPEGScans
