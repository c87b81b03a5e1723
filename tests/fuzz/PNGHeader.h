#pragma once

#include "support/Bytes.h"

#include <cstdint>
#include <optional>

namespace murel::fuzz {

struct PNGSize {
    int width = 0;
    int height = 0;
};

// The size a PNG's header declares; absent when the bytes do not begin as a PNG does.
inline std::optional<PNGSize> pngSize(const Bytes& png)
{
    constexpr std::uint8_t signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R' };
    if (png.size() < 24 || !std::equal(std::begin(signature), std::end(signature), png.begin()))
        return std::nullopt;
    auto bigEndian = [&](std::size_t offset) {
        return static_cast<int>((std::uint32_t(png[offset]) << 24 | std::uint32_t(png[offset + 1]) << 16 | std::uint32_t(png[offset + 2]) << 8 | png[offset + 3]) & 0x7fffffff);
    };
    return PNGSize { bigEndian(16), bigEndian(20) };
}

}  // namespace murel::fuzz
