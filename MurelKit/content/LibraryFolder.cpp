#include "content/LibraryFolder.h"

#include "support/FileDescriptor.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace murel {

namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};

bool isUsable(const struct stat& status)
{
    return S_ISREG(status.st_mode) && status.st_size >= 0 && static_cast<std::uintmax_t>(status.st_size) <= LibraryFolder::maximumFileSize;
}

}  // namespace

LibraryFolder::Listing LibraryFolder::list() const
{
    std::unique_ptr<DIR, DirectoryCloser> directory(opendir(directory_.c_str()));
    if (!directory)
        return {errno == ENOENT ? State::missing : State::unreadable, {}};
    Listing listing {State::listed, {}};
    while (true) {
        errno = 0;
        const dirent* entry = readdir(directory.get());
        if (!entry) {
            if (errno != 0)
                return {State::unreadable, {}};
            return listing;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            listing.names.emplace_back(name);
    }
}

LibraryFolder::File LibraryFolder::read(const std::string& name) const
{
    const std::filesystem::path path = directory_ / name;
    struct stat status {};
    // The listing's look: a link, folder or device is never opened.
    if (lstat(path.c_str(), &status) != 0 || !isUsable(status))
        return {File::Outcome::special, {}, {}};

    // O_NONBLOCK keeps a file swapped for a pipe from blocking the open; the open file's own
    // attributes decide from here on.
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        return {errno == ELOOP ? File::Outcome::special : File::Outcome::unreadable, {}, {}};
    if (fstat(file.get(), &status) != 0 || !isUsable(status))
        return {File::Outcome::special, {}, {}};

    File result {File::Outcome::read, {}, Date::fromUnixTime(static_cast<double>(status.st_mtim.tv_sec) + status.st_mtim.tv_nsec / 1e9)};
    // One byte more than the size is asked for: a file that grows while it is read is no
    // finished file.
    const auto size = static_cast<size_t>(status.st_size);
    result.contents.resize(size + 1);
    size_t filled = 0;
    while (filled < result.contents.size()) {
        const ssize_t count = ::read(file.get(), result.contents.data() + filled, result.contents.size() - filled);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return {File::Outcome::unreadable, {}, {}};
        }
        if (count == 0)
            break;
        filled += static_cast<size_t>(count);
    }
    if (filled > size)
        return {File::Outcome::unreadable, {}, {}};
    result.contents.resize(filled);
    return result;
}

}  // namespace murel
