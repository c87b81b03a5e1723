#pragma once

// Half of the mutations of an item file change the picture inside it instead of its text: the
// Base64 payload is decoded, mutated as bytes and encoded again. Mutating the Base64 text
// itself almost never gives a picture the decoders get far into.
#include "support/Base64.h"
#include "support/Bytes.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view marker = ";base64,";
    std::size_t start = text.find(marker);
    std::size_t end = start == std::string_view::npos ? start : text.find('"', start);
    if (seed % 2 == 0 || end == std::string_view::npos)
        return LLVMFuzzerMutate(data, size, maxSize);
    start += marker.size();
    auto picture = murel::Base64::decode(text.substr(start, end - start));
    if (!picture)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::size_t pictureSize = picture->size();
    picture->resize(pictureSize + pictureSize / 4 + 16);
    picture->resize(LLVMFuzzerMutate(picture->data(), pictureSize, picture->size()));
    std::string rebuilt = std::string(text.substr(0, start)) + murel::Base64::encode(murel::textOf(*picture)) + std::string(text.substr(end));
    if (rebuilt.size() > maxSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, rebuilt.data(), rebuilt.size());
    return rebuilt.size();
}
