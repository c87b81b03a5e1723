#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

// Small text files (of /proc, /sys and /etc, or kept by the kit), read whole through one
// descriptor.
namespace murel::FileText {

// At most limit bytes from the start of the file; absent when it is no regular file or cannot be
// read. Files of /proc and /sys report no size, so the read goes on to the end or the limit.
std::optional<std::string> prefix(const std::filesystem::path& file, std::size_t limit);

// The first line without its line break; absent when the file cannot be read or is empty.
std::optional<std::string> firstLine(const std::filesystem::path& file);

}  // namespace murel::FileText
