#pragma once

#include "support/Date.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace murel {

// The item files of a library folder as loading reads them. Tests derive from it to choose the
// listing order or hide a modification date; otherwise it reads the disk.
class LibraryFolder {
public:
    enum class State {
        listed,      // the folder was read
        missing,     // no folder yet: an empty library
        unreadable,  // the folder is there (or may be) but could not be listed
    };
    struct Listing {
        State state = State::missing;
        std::vector<std::string> names;  // every entry, in the order the file system gives

        bool operator==(const Listing&) const = default;
    };
    struct File {
        enum class Outcome {
            read,        // contents and modified hold the file
            special,     // no regular file, too large, or its attributes could not be read
            unreadable,  // a regular file that could not be opened or read
        };
        Outcome outcome = Outcome::unreadable;
        std::string contents;
        std::optional<Date> modified;

        bool operator==(const File&) const = default;
    };

    // Files larger than this are never read.
    static constexpr std::uintmax_t maximumFileSize = 16'777'216;

    explicit LibraryFolder(std::filesystem::path directory) : directory_(std::move(directory)) {}
    virtual ~LibraryFolder() = default;

    const std::filesystem::path& directory() const { return directory_; }

    virtual Listing list() const;
    // Reads one entry through a single open file that follows no symbolic link, with its type,
    // size and date taken from that open file.
    virtual File read(const std::string& name) const;

private:
    std::filesystem::path directory_;
};

}  // namespace murel
