#include "wallpaper/LockScreenFolder.h"

#include "support/ErrorWords.h"
#include "support/FileDescriptor.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace murel {

namespace {

[[noreturn]] void fail(const std::filesystem::path& folder, int error = errno)
{
    throw std::runtime_error(whyNotWrittenIn(folder, error));
}

constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

FileDescriptor openParent(const std::filesystem::path& folder) { return FileDescriptor(::open(folder.parent_path().c_str(), directoryFlags)); }

FileDescriptor openFolder(const std::filesystem::path& folder)
{
    FileDescriptor parent = openParent(folder);
    if (!parent)
        return FileDescriptor();
    return FileDescriptor(::openat(parent.get(), folder.filename().c_str(), directoryFlags));
}

bool isLink(const std::filesystem::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}


}  // namespace

bool LockScreenFolder::isSymbolicLink() const { return isLink(path_) || isLink(path_.parent_path()); }

void LockScreenFolder::create() const
{
    // Missing parents are made private too.
    std::vector<std::filesystem::path> missing;
    for (auto folder = path_.parent_path(); !folder.empty() && !std::filesystem::exists(folder) && folder != folder.parent_path();
         folder = folder.parent_path())
        missing.push_back(folder);
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder)
        if (::mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST)
            fail(folder->parent_path());
    // Another X server's wallpaper may remove the emptied parent meanwhile: made again then.
    FileDescriptor parent = openParent(path_);
    for (int attempt = 0; attempt < 3 && !parent && errno == ENOENT; ++attempt) {
        ::mkdir(path_.parent_path().c_str(), 0700);
        parent = openParent(path_);
    }
    if (!parent)
        fail(path_.parent_path());
    if (::mkdirat(parent.get(), path_.filename().c_str(), 0700) != 0 && errno != EEXIST)
        fail(path_.parent_path());
    FileDescriptor folder(::openat(parent.get(), path_.filename().c_str(), directoryFlags));
    if (!folder)
        fail(path_);
}

void LockScreenFolder::writeAtomically(std::string_view name, const Bytes& data) const
{
    FileDescriptor folder = openFolder(path_);
    if (!folder)
        fail(path_);
    std::string temporary = "." + std::string(name) + ".tmp";
    FileDescriptor file(::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file)
        fail(path_);
    try {
        if (int error = writeAll(file.get(), {reinterpret_cast<const char*>(data.data()), data.size()}))
            fail(path_, error);
        if (::fsync(file.get()) != 0)
            fail(path_);
        if (::renameat(folder.get(), temporary.c_str(), folder.get(), std::string(name).c_str()) != 0)
            fail(path_);
    } catch (...) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        throw;
    }
}

std::vector<std::string> LockScreenFolder::names() const
{
    FileDescriptor folder = openFolder(path_);
    if (!folder)
        return {};
    int listing = ::dup(folder.get());
    DIR* directory = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!directory) {
        if (listing >= 0)
            ::close(listing);
        return {};
    }
    std::vector<std::string> result;
    while (dirent* entry = ::readdir(directory)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            result.push_back(std::move(name));
    }
    ::closedir(directory);
    return result;
}

bool LockScreenFolder::remove(std::string_view name) const
{
    FileDescriptor folder = openFolder(path_);
    // Never recursive: a folder of that name stays.
    return folder && ::unlinkat(folder.get(), std::string(name).c_str(), 0) == 0;
}

bool LockScreenFolder::contains(std::string_view name) const
{
    FileDescriptor folder = openFolder(path_);
    struct stat status {};
    return folder && ::fstatat(folder.get(), std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

FileDescriptor LockScreenFolder::hold() const
{
    FileDescriptor folder = openFolder(path_);
    if (folder && ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0)
        folder.reset();
    return folder;
}

FileDescriptor LockScreenFolder::waitToHold() const
{
    FileDescriptor folder = openFolder(path_);
    if (!folder) {
        if (errno == ENOENT)
            return folder;
        fail(path_);
    }
    while (::flock(folder.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            fail(path_);
    return folder;
}

bool LockScreenFolder::isHeldBy(const FileDescriptor& held) const
{
    struct stat holding {};
    struct stat current {};
    return held && ::fstat(held.get(), &holding) == 0 && ::lstat(path_.c_str(), &current) == 0 && holding.st_dev == current.st_dev &&
        holding.st_ino == current.st_ino;
}

bool LockScreenFolder::isHeld() const
{
    FileDescriptor folder = openFolder(path_);
    return folder && ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

void LockScreenFolder::removeIfEmpty() const
{
    if (FileDescriptor parent = openParent(path_))
        ::unlinkat(parent.get(), path_.filename().c_str(), AT_REMOVEDIR);
}

std::string whyNotWrittenIn(const std::filesystem::path& folder, int error)
{
    switch (error) {
    case ENOSPC:
        return "the disk that holds " + folder.string() + " is full";
    case EDQUOT:
        return "your disk quota is used up, so nothing can be written in " + folder.string();
    case EROFS:
        return folder.string() + " is read-only";
    case EACCES:
    case EPERM:
        return "you have no permission to write in " + folder.string();
    default:
        return "cannot write in " + folder.string() + ": " + ErrorWords::of(error);
    }
}

}  // namespace murel
