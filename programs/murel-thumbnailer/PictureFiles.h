#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <variant>

// The files of the picture programs: the item file they read and the PNG they write. Every
// failure carries one line that names the path the user gave.
namespace murel::PictureFiles {

// A failure to read or write, with the line to print.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file an item was read from, as it was opened: whatever path or link names it later.
struct Source {
    std::filesystem::path path;  // as the user gave it
    dev_t device = 0;
    ino_t inode = 0;
};

struct ItemFile {
    std::string contents;
    Source source;
};

// The whole item file; throws Failure ("cannot read FILE: <reason>") when it is missing, no
// regular file, unreadable or larger than an item file may be. A pipe or device is never
// opened for blocking reads, so it cannot stall the program.
ItemFile readItem(const std::filesystem::path& input);
std::string readItemFile(const std::filesystem::path& input);

// Makes a write past the session's file-size limit (ulimit -f) fail as a full disk does, with
// OUTPUT left as it was and one line, instead of the signal ending the program mid-write.
void failWritesPastTheFileSizeLimit();

enum class WriteMode {
    replace,  // a new file is written beside OUTPUT and renamed over it
    inPlace,  // an existing regular OUTPUT is filled in place (a new one is still renamed in)
};

// Writes the PNG to OUTPUT. A new OUTPUT gets the permissions the umask leaves; an existing
// one keeps its own. An existing OUTPUT that is no regular file (a folder, a pipe, a socket, a
// device), or that is the item file `source` by any path or link, is refused and left alone, as
// is a name that cannot be a file (empty, or ending in "/").
// Throws Failure ("cannot write OUTPUT: <reason>") naming OUTPUT, never a temporary file. A
// failed write leaves OUTPUT as it was; only a write that fails after the old bytes were
// overwritten (an I/O error once the space is held) removes OUTPUT rather than leave a part.
void writeOutput(const std::filesystem::path& output, std::string_view png, WriteMode mode, const Source& source);

}  // namespace murel::PictureFiles
