#pragma once

#include "support/Bytes.h"
#include "support/FileDescriptor.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murel {

// A lock-screen picture folder below Murel's data folder, reached only through descriptors that
// never follow a link below the data folder, so that nothing can swap a path between a check and
// its use. The data folder itself is followed wherever it leads: people move it to another disk
// and link it back. Every name is a plain entry directly in the folder. Usable from any thread.
class LockScreenFolder {
public:
    // The folder below, a relative path, inside base, the data folder.
    LockScreenFolder(std::filesystem::path base, std::filesystem::path below)
        : base_(std::move(base)), below_(std::move(below)), path_(base_ / below_)
    {
    }

    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& base() const { return base_; }
    // The folder of that name inside this one.
    LockScreenFolder child(const std::string& name) const { return {base_, below_ / name}; }

    // A folder below the data folder, this one included, is a symbolic link (a missing one is not).
    bool isSymbolicLink() const { return linkBelowDataFolder().has_value(); }
    // Creates the folder (missing parents too) with mode 0700; throws std::runtime_error in the
    // user's words.
    void create() const;
    // Writes a new file through a temporary name; throws std::runtime_error in the user's words.
    void writeAtomically(std::string_view name, const Bytes& data) const;
    // Names of the entries; empty when the folder cannot be read.
    std::vector<std::string> names() const;
    bool remove(std::string_view name) const;
    bool contains(std::string_view name) const;
    // A lock on the folder that says a running program writes in it, held while the descriptor
    // is open; none when the folder cannot be opened or another holds it.
    FileDescriptor hold() const;
    // Waits for the same lock; none when the folder is gone, and throws std::runtime_error in
    // the user's words when it cannot be taken otherwise.
    FileDescriptor waitToHold() const;
    // held is a hold on the folder now at the path, not on one removed since.
    bool isHeldBy(const FileDescriptor& held) const;
    // A running program holds the folder.
    bool isHeld() const;
    // Removes the folder when it is empty.
    void removeIfEmpty() const;

private:
    // The first count folders of below, each opened inside the one before; none when one cannot
    // be, and errno says why.
    FileDescriptor openBelow(size_t count) const;
    // The first folder below the data folder that is a symbolic link.
    std::optional<std::filesystem::path> linkBelowDataFolder() const;
    FileDescriptor openFolder() const;
    FileDescriptor openParent() const;
    size_t depth() const;
    // Throws why the folder at path cannot be written in or opened, from errno.
    [[noreturn]] void fail(const std::filesystem::path& path, int error) const;

    std::filesystem::path base_;
    std::filesystem::path below_;
    std::filesystem::path path_;
};

// Why writing in folder failed with the errno error, naming the folder, as a user reads it.
std::string whyNotWrittenIn(const std::filesystem::path& folder, int error);

}  // namespace murel
