#pragma once

#include <filesystem>
#include <string_view>

namespace murel::AtomicFile {

// Replaces the file at path with contents: a temporary file in the same folder is written,
// flushed to disk and renamed over the target, so readers see the old or the new file, never
// a part. Throws std::system_error; the target is untouched on failure.
void write(const std::filesystem::path& path, std::string_view contents, std::filesystem::perms permissions = std::filesystem::perms(0644));

}  // namespace murel::AtomicFile
