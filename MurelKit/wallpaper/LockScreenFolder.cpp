/*
 * Creates, writes, lists and locks a lock-screen folder while resolving each level below the data
 * folder through the descriptor of the level above, with links refused. openBelow walks that chain
 * and the other operations start from its descriptor; on failure fail looks for a link along the
 * path to explain it, or turns errno into words. create makes the chain and retries when another
 * process removes a level meanwhile. hold, waitToHold, isHeldBy and isHeld use an exclusive flock
 * on the folder's descriptor as the sign that a program is writing in it.
 */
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

// O_NOFOLLOW makes opening a link fail, and O_DIRECTORY makes opening anything but a folder fail.
constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// The data folder is followed wherever it leads.
constexpr int dataFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// lstat reports the link itself, not what it points to.
bool isLink(const std::filesystem::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

// The number of path components in below: "a/b" gives 2.
size_t LockScreenFolder::depth() const { return size_t(std::distance(below_.begin(), below_.end())); }

// Each level opens inside the previous descriptor, so no path is resolved from the top again
// between steps.
FileDescriptor LockScreenFolder::openBelow(size_t count) const
{
    FileDescriptor folder(::open(base_.c_str(), dataFolderFlags));
    auto name = below_.begin();
    for (size_t index = 0; folder && index < count; ++index, ++name) {
        FileDescriptor inner(::openat(folder.get(), name->c_str(), directoryFlags));
        // Moving into folder closes the old descriptor, which may change errno; the failed open's
        // errno is put back for the caller.
        int error = errno;
        folder = std::move(inner);
        errno = error;
    }
    return folder;
}

FileDescriptor LockScreenFolder::openFolder() const { return openBelow(depth()); }

// For a folder one level below, this is the data folder itself.
FileDescriptor LockScreenFolder::openParent() const { return openBelow(depth() - 1); }

// Adds the names of below one at a time and returns the first prefix that is a link.
std::optional<std::filesystem::path> LockScreenFolder::linkBelowDataFolder() const
{
    std::filesystem::path reached = base_;
    for (const auto& name : below_)
        if (isLink(reached /= name))
            return reached;
    return std::nullopt;
}

// ENOTDIR or ELOOP may come from a link along the chain; the search then names that link instead
// of giving the bare error.
void LockScreenFolder::fail(const std::filesystem::path& path, int error) const
{
    // An open that follows no link says "not a directory" of one.
    if (error == ENOTDIR || error == ELOOP)
        if (auto link = linkBelowDataFolder())
            throw std::runtime_error(link->string() + " is a symbolic link, not a folder");
    throw std::runtime_error(whyNotWrittenIn(path, error));
}

void LockScreenFolder::create() const
{
    // Missing folders up to the data folder are made private too.
    std::vector<std::filesystem::path> missing;
    // Climbs from the data folder to the nearest existing ancestor, collecting the missing ones,
    // then makes them from the outermost inward; EEXIST means another process made one first.
    for (auto folder = base_; !folder.empty() && !std::filesystem::exists(folder) && folder != folder.parent_path(); folder = folder.parent_path())
        missing.push_back(folder);
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder)
        if (::mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST)
            fail(folder->parent_path(), errno);
    // Another X server's wallpaper may remove an emptied folder meanwhile: made again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Each attempt starts again from the data folder.
        FileDescriptor folder(::open(base_.c_str(), dataFolderFlags));
        if (!folder)
            fail(base_, errno);
        std::filesystem::path reached = base_;
        bool removedMeanwhile = false;
        for (const auto& name : below_) {
            // EEXIST is expected for levels that already exist.
            if (::mkdirat(folder.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
                fail(reached, errno);
            reached /= name;
            FileDescriptor inner(::openat(folder.get(), name.c_str(), directoryFlags));
            // ENOENT right after mkdirat means another process removed that level in between; the
            // walk starts over, and after three such attempts it fails with ENOENT.
            if (!inner && errno == ENOENT) {
                removedMeanwhile = true;
                break;
            }
            if (!inner)
                fail(reached, errno);
            folder = std::move(inner);
        }
        if (!removedMeanwhile)
            return;
    }
    fail(path_, ENOENT);
}

void LockScreenFolder::writeAtomically(std::string_view name, const Bytes& data) const
{
    FileDescriptor folder = openFolder();
    if (!folder)
        fail(path_, errno);
    // O_EXCL makes a leftover temporary of this name fail the write instead of being written
    // through.
    std::string temporary = "." + std::string(name) + ".tmp";
    FileDescriptor file(::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file)
        fail(path_, errno);
    try {
        if (int error = writeAll(file.get(), {reinterpret_cast<const char*>(data.data()), data.size()}))
            fail(path_, error);
        // Synced before the rename, so the final name never points at data not yet on disk.
        if (::fsync(file.get()) != 0)
            fail(path_, errno);
        if (::renameat(folder.get(), temporary.c_str(), folder.get(), std::string(name).c_str()) != 0)
            fail(path_, errno);
    } catch (...) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        // The temporary is unlinked on any failure before the error goes on.
        throw;
    }
}

std::vector<std::string> LockScreenFolder::names() const
{
    FileDescriptor folder = openFolder();
    if (!folder)
        return {};
    // closedir closes the descriptor it was given, so it gets a duplicate while folder still
    // closes its own.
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
    FileDescriptor folder = openFolder();
    // Never recursive: a folder of that name stays.
    return folder && ::unlinkat(folder.get(), std::string(name).c_str(), 0) == 0;
}

bool LockScreenFolder::contains(std::string_view name) const
{
    FileDescriptor folder = openFolder();
    struct stat status {};
    // AT_SYMLINK_NOFOLLOW counts a link, even a dangling one, as an entry.
    return folder && ::fstatat(folder.get(), std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

FileDescriptor LockScreenFolder::hold() const
{
    FileDescriptor folder = openFolder();
    // A lock already held elsewhere drops the descriptor, so only a successful lock is returned.
    if (folder && ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0)
        folder.reset();
    return folder;
}

FileDescriptor LockScreenFolder::waitToHold() const
{
    FileDescriptor folder = openFolder();
    if (!folder) {
        // A folder that is gone gives an empty descriptor, not an error.
        if (errno == ENOENT)
            return folder;
        fail(path_, errno);
    }
    // Waits for the lock, retrying when a signal interrupts.
    while (::flock(folder.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            fail(path_, errno);
    return folder;
}

bool LockScreenFolder::isHeldBy(const FileDescriptor& held) const
{
    struct stat holding {};
    struct stat current {};
    // Compares device and inode of the held folder with what is at the path now; lstat keeps a
    // link placed there from matching.
    return held && ::fstat(held.get(), &holding) == 0 && ::lstat(path_.c_str(), &current) == 0 && holding.st_dev == current.st_dev &&
        holding.st_ino == current.st_ino;
}

bool LockScreenFolder::isHeld() const
{
    FileDescriptor folder = openFolder();
    // Only EWOULDBLOCK means another holds it; a lock this call gets is released when folder
    // closes.
    return folder && ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

void LockScreenFolder::removeIfEmpty() const
{
    // AT_REMOVEDIR fails on a folder that is not empty, so only an empty one goes; a failure is
    // ignored.
    if (FileDescriptor parent = openParent())
        ::unlinkat(parent.get(), path_.filename().c_str(), AT_REMOVEDIR);
}

std::string whyNotWrittenIn(const std::filesystem::path& folder, int error)
{
    // Common errno values get their own sentence; the rest get the generic wording.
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
