#pragma once

// Pictures kept with the content tests, and bytes as the decoders take them.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

namespace murel::testing {

inline std::span<const std::uint8_t> bytesOf(const std::string& text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

inline std::string fixture(const char* name)
{
    std::ifstream file(std::filesystem::path(MUREL_SOURCE_DIRECTORY) / "tests/content/fixtures" / name, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

}  // namespace murel::testing
