#pragma once

#include "support/FileDescriptor.h"
#include "wallpaper/LockScreenFolder.h"
#include "wallpaper/LockScreenRecord.h"

#include <filesystem>
#include <string>

namespace murel {

// The record of the user's pictures in a file of its own, beside the frames: whatever happens
// to the settings file, which people edit by hand, cannot lose it. A file that does not read is
// told apart from a missing one and is never overwritten or removed. The folder is shared by the
// wallpapers of every X server of the user, so changes are made under its lock. Any thread.
class LockScreenRecordFile {
public:
    explicit LockScreenRecordFile(LockScreenFolder folder) : folder_(std::move(folder)) {}

    static constexpr const char* fileName = "your-own-pictures.json";

    struct Reading {
        enum class State { missing, read, unreadable };
        State state = State::missing;
        LockScreenRecord record;
        // Why it is unreadable, in the user's words.
        std::string why;
    };
    Reading read() const;
    // Replaces the file whole; throws std::runtime_error in the user's words.
    void write(const LockScreenRecord& record) const;
    // Removes the file when it reads (an unreadable one holds what may still come back).
    void remove() const;
    bool exists() const;

    // Holds the folder's exclusive lock, which every change of the record and of the places it
    // guards is made under, until it goes. Makes the folder when it is missing; throws
    // std::runtime_error.
    class Lock {
    public:
        explicit Lock(const LockScreenFolder& folder);

    private:
        FileDescriptor descriptor_;
    };
    Lock lock() const { return Lock(folder_); }

    std::filesystem::path path() const { return folder_.path() / fileName; }

private:
    LockScreenFolder folder_;
};

}  // namespace murel
