#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

namespace murel {

// Owns one open file descriptor (-1: none) and closes it when it goes or is reset.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor = -1) noexcept : descriptor_(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.descriptor_, -1));
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return descriptor_; }
    explicit operator bool() const { return descriptor_ >= 0; }
    void reset(int descriptor = -1)
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = descriptor;
    }
    // Closes it now: 0, or the errno of a close that failed (where a delayed write error shows).
    int close()
    {
        int descriptor = std::exchange(descriptor_, -1);
        return descriptor >= 0 && ::close(descriptor) != 0 ? errno : 0;
    }

private:
    int descriptor_;
};

// Writes all of contents to descriptor: 0, or the errno of the write that failed (EIO for one
// that wrote nothing).
inline int writeAll(int descriptor, std::string_view contents)
{
    while (!contents.empty()) {
        ssize_t written = ::write(descriptor, contents.data(), contents.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : EIO;
        contents.remove_prefix(static_cast<size_t>(written));
    }
    return 0;
}

}  // namespace murel
