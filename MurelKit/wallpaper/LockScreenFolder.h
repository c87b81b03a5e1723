#pragma once

#include "support/Bytes.h"
#include "support/FileDescriptor.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murel {

// The lock-screen picture folder, reached only through descriptors that never follow a link,
// so that nothing can swap a path between a check and its use. Every name is a plain entry
// directly in the folder. Usable from any thread.
class LockScreenFolder {
public:
    explicit LockScreenFolder(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }

    // The folder or its parent is a symbolic link (a missing one is not).
    bool isSymbolicLink() const;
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
    std::filesystem::path path_;
};

// Why writing in folder failed with the errno error, naming the folder, as a user reads it.
std::string whyNotWrittenIn(const std::filesystem::path& folder, int error);

}  // namespace murel
