#include "PictureFiles.h"

#include "content/MurelItemCodec.h"
#include "support/AtomicFile.h"
#include "support/ErrorWords.h"
#include "support/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace murel::PictureFiles {

namespace {

// What a path that is not a regular file is, in the words the user reads.
std::string kindOf(mode_t mode) { return "it is " + ErrorWords::fileKind(mode); }

[[noreturn]] void cannotRead(const std::filesystem::path& input, const std::string& reason)
{
    throw Failure("cannot read " + input.string() + ": " + reason);
}

[[noreturn]] void cannotWrite(const std::filesystem::path& output, int error)
{
    // Writing makes the file, so a missing entry is a missing folder on the way to it.
    throw Failure("cannot write " + output.string() + ": " + (error == ENOENT ? "its folder does not exist" : ErrorWords::of(error)));
}

[[noreturn]] void cannotWrite(const std::filesystem::path& output, const std::string& reason)
{
    throw Failure("cannot write " + output.string() + ": " + reason);
}

const std::string tooLarge = "it is larger than an item file may be (16 MiB)";

bool isSource(const struct stat& status, const Source& source)
{
    return status.st_dev == source.device && status.st_ino == source.inode;
}

[[noreturn]] void refuseSource(const std::filesystem::path& output, const Source& source)
{
    cannotWrite(output, "it is the item file " + source.path.string());
}

// Writes all of bytes at offset: 0, or the errno of the write that failed (EIO for one that
// wrote nothing). `written` counts what reached the file.
int writeAllAt(int descriptor, std::string_view bytes, off_t offset, std::size_t& written)
{
    written = 0;
    while (written < bytes.size()) {
        ssize_t count = pwrite(descriptor, bytes.data() + written, bytes.size() - written, offset + static_cast<off_t>(written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return count < 0 ? errno : EIO;
        written += static_cast<std::size_t>(count);
    }
    return 0;
}

bool exceedsFileSizeLimit(std::size_t size)
{
    struct rlimit limit {};
    return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur;
}

// Holds the space the new picture needs before any old byte is overwritten, so that a full
// disk fails here and leaves the old picture whole. A file system that cannot reserve gets the
// part past the old end written first, which takes the same space.
int reserve(int descriptor, std::string_view png, off_t oldSize)
{
    // Overwriting an old file larger than the limit is let through up to the limit and only
    // then fails, with the old picture already partly gone: a picture past it is refused first.
    if (exceedsFileSizeLimit(png.size()))
        return EFBIG;
    if (!png.empty() && fallocate(descriptor, 0, 0, static_cast<off_t>(png.size())) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    std::size_t written = 0;
    if (static_cast<off_t>(png.size()) > oldSize)
        return writeAllAt(descriptor, png.substr(static_cast<std::size_t>(oldSize)), oldSize, written);
    return 0;
}

void fillInPlace(const std::filesystem::path& output, std::string_view png, const Source& source)
{
    // A thumbnail client may create OUTPUT itself and read the result through the file it holds
    // open; replacing that file by a rename would hand it the empty one.
    FileDescriptor descriptor(open(output.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!descriptor)
        cannotWrite(output, errno);
    struct stat status {};
    // Checked again on the open file: OUTPUT may have been swapped since it was looked at.
    if (fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode))
        cannotWrite(output, kindOf(status.st_mode));
    if (isSource(status, source))
        refuseSource(output, source);
    const off_t oldSize = status.st_size;
    int error = reserve(descriptor.get(), png, oldSize);
    std::size_t overwritten = 0;
    if (error == 0)
        error = writeAllAt(descriptor.get(), png.substr(0, std::min(png.size(), static_cast<std::size_t>(oldSize))), 0, overwritten);
    if (error != 0 && overwritten == 0) {
        // Not one old byte was changed: cutting what was added past the old end restores the
        // old picture, and even where that fails its bytes still come first.
        [[maybe_unused]] int cut = ftruncate(descriptor.get(), oldSize);
        cannotWrite(output, error);
    }
    if (error == 0 && ftruncate(descriptor.get(), static_cast<off_t>(png.size())) != 0)
        error = errno;
    if (error == 0 && fsync(descriptor.get()) != 0)
        error = errno;
    if (int closing = descriptor.close(); error == 0)
        error = closing;
    if (error != 0) {
        // The old picture is already partly overwritten: no part of a picture stays.
        unlink(output.c_str());
        cannotWrite(output, error);
    }
}

}  // namespace

ItemFile readItem(const std::filesystem::path& input)
{
    FileDescriptor descriptor(open(input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!descriptor)
        cannotRead(input, ErrorWords::of(errno));
    struct stat status {};
    if (fstat(descriptor.get(), &status) != 0)
        cannotRead(input, ErrorWords::of(errno));
    if (!S_ISREG(status.st_mode))
        cannotRead(input, kindOf(status.st_mode));
    constexpr auto limit = static_cast<std::size_t>(MurelItemCodec::maxDecompressed);
    if (status.st_size > static_cast<off_t>(limit))
        cannotRead(input, tooLarge);
    std::string contents;
    contents.reserve(static_cast<std::size_t>(status.st_size));
    char chunk[64 * 1024];
    // One byte past the limit tells a file that grew while it was read.
    while (contents.size() <= limit) {
        ssize_t count = read(descriptor.get(), chunk, std::min(sizeof chunk, limit + 1 - contents.size()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            cannotRead(input, ErrorWords::of(errno));
        if (count == 0)
            break;
        contents.append(chunk, static_cast<std::size_t>(count));
    }
    if (contents.size() > limit)
        cannotRead(input, tooLarge);
    return { std::move(contents), { input, status.st_dev, status.st_ino } };
}

std::string readItemFile(const std::filesystem::path& input) { return readItem(input).contents; }

void failWritesPastTheFileSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

void writeOutput(const std::filesystem::path& output, std::string_view png, WriteMode mode, const Source& source)
{
    // Told apart before the file system is asked, which would answer both with a missing folder.
    if (output.empty())
        cannotWrite(output, "no file name given");
    if (!output.has_filename())
        cannotWrite(output, "it names a folder, not a file");
    struct stat status {};
    // Followed through a link: a link to a pipe or a device is refused as the pipe would be.
    bool exists = stat(output.c_str(), &status) == 0;
    if (!exists && errno != ENOENT)
        cannotWrite(output, errno);
    if (exists && !S_ISREG(status.st_mode))
        cannotWrite(output, kindOf(status.st_mode));
    // The same file by another path, a hard link or a symbolic link: writing would destroy the item.
    if (exists && isSource(status, source))
        refuseSource(output, source);
    struct stat link {};
    bool isLink = lstat(output.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (exists && !isLink && mode == WriteMode::inPlace) {
        fillInPlace(output, png, source);
        return;
    }
    try {
        AtomicFile::write(output, png);
    } catch (const std::system_error& error) {
        cannotWrite(output, error.code().value());
    }
}

}  // namespace murel::PictureFiles
