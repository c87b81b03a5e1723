#pragma once

#include "support/FileIdentity.h"

#include <filesystem>
#include <string_view>

namespace murel::AtomicFile {

// Replaces the file at path with contents: a temporary file in the same folder is written,
// flushed to disk and renamed over the target, so readers see the old or the new file, never
// a part. A regular file already at path (through a link too) keeps its permissions; a new
// file gets newFilePermissions less the umask, as any file a program creates. Returns the
// identity of the file put in place, taken from the file itself: a change someone makes right
// after is another version. Throws std::system_error; the target is untouched on failure.
FileIdentity write(const std::filesystem::path& path, std::string_view contents, std::filesystem::perms newFilePermissions = std::filesystem::perms(0666));

}  // namespace murel::AtomicFile
