#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace murel::testing {

// The whole file as it is on disk; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

}  // namespace murel::testing
