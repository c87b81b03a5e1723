#pragma once

#include "support/FileDescriptor.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace murel::wallpaper_program {

// One wallpaper per X display: an exclusive lock on a file named for the display, held while
// the process lives. The kernel drops it with the process, so a wallpaper that died leaves
// nothing stale behind.
class DisplayLock {
public:
    enum class Outcome {
        acquired,
        held,    // another process holds it
        failed,  // the lock file could not be made or locked
    };

    // ":1" and ":1.0" are one display: the screen number does not count.
    static std::string displayKey(std::string_view displayName);
    // $XDG_RUNTIME_DIR/murel; without XDG_RUNTIME_DIR, GLib's stand-in for it (the user's cache
    // folder), so that two wallpapers of one user still meet.
    static std::filesystem::path defaultFolder();

    static DisplayLock acquire(std::string_view displayName, const std::filesystem::path& folder = defaultFolder());

    Outcome outcome() const { return outcome_; }
    const std::filesystem::path& file() const { return file_; }
    // The holder's process id as it wrote it, when held by another process.
    std::optional<long> holder() const { return holder_; }
    // What went wrong, when failed.
    const std::string& error() const { return error_; }

private:
    DisplayLock() = default;

    Outcome outcome_ = Outcome::failed;
    FileDescriptor descriptor_;
    std::filesystem::path file_;
    std::optional<long> holder_;
    std::string error_;
};

}  // namespace murel::wallpaper_program
