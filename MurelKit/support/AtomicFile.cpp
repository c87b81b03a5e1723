/*
 * Replaces a file by writing a hidden temporary file beside it and renaming that file over the
 * target. TemporaryFile owns the temporary file's descriptor and name, and it deletes the file
 * when it goes out of scope unless markCommitted was called after the rename. So any exception
 * thrown by fail before that point leaves the target as it was and no temporary file behind.
 */
#include "support/AtomicFile.h"

#include "support/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace murel::AtomicFile {

namespace {

[[noreturn]] void fail(const std::string& what, int error = errno)
{
    throw std::system_error(error, std::generic_category(), what);
}

// The permission bits of the regular file at path; absent when there is none.
std::optional<mode_t> existingPermissions(const std::filesystem::path& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return status.st_mode & 0777;
}

class TemporaryFile {
public:
    // Created with mode as open(2) creates files, so the umask applies to it.
    TemporaryFile(const std::filesystem::path& target, mode_t mode)
    {
        // sizeof letters counts the closing NUL, so the last index is sizeof letters - 2, which
        // picks among the 62 letters and digits.
        static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device random;
        std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
        // For "/d/conf.json" the name is "/d/.conf.json." plus six random characters. Keeping it
        // in the same folder keeps the later rename within one file system.
        const std::string stem = (target.parent_path() / ("." + target.filename().string() + ".")).string();
        for (int attempt = 0; attempt < 100 && !descriptor_; ++attempt) {
            path_ = stem;
            for (int index = 0; index < 6; ++index)
                path_ += letters[pick(random)];
            descriptor_.reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
            // Only a name that is already taken is retried, at most 100 times; any other error
            // ends the attempts.
            if (!descriptor_ && errno != EEXIST)
                break;
        }
        if (!descriptor_)
            fail("cannot create a temporary file beside " + target.string());
    }
    ~TemporaryFile()
    {
        if (!committed_)
            unlink(path_.c_str());
    }
    int descriptor() const { return descriptor_.get(); }
    const std::string& path() const { return path_; }
    void closeFile()
    {
        if (int error = descriptor_.close())
            fail("cannot close " + path_, error);
    }
    void markCommitted() { committed_ = true; }

private:
    std::string path_;
    FileDescriptor descriptor_;
    bool committed_ = false;
};

void syncFolder(const std::filesystem::path& folder)
{
    // A target without a folder part lives in the current directory. Failures here are not
    // reported, since the rename has already happened.
    FileDescriptor descriptor(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor)
        fsync(descriptor.get());
}

}  // namespace

FileIdentity write(const std::filesystem::path& path, std::string_view contents, std::filesystem::perms newFilePermissions)
{
    const std::optional<mode_t> kept = existingPermissions(path);
    // Private while it is written when the mode it ends with is not yet set.
    TemporaryFile temporary(path, kept ? 0600 : static_cast<mode_t>(newFilePermissions) & 0777);
    if (int error = writeAll(temporary.descriptor(), contents))
        fail("cannot write " + temporary.path(), error);
    // An existing file's bits are set explicitly, so the umask does not change them.
    if (kept && fchmod(temporary.descriptor(), *kept) != 0)
        fail("cannot set permissions of " + temporary.path());
    if (fsync(temporary.descriptor()) != 0)
        fail("cannot flush " + temporary.path());
    struct stat written {};
    // The identity is taken while the descriptor still names the written file, before another
    // process can replace the path.
    if (fstat(temporary.descriptor(), &written) != 0)
        fail("cannot look at " + temporary.path());
    temporary.closeFile();
    if (rename(temporary.path().c_str(), path.c_str()) != 0)
        fail("cannot replace " + path.string());
    // After the rename the temporary name no longer names this file, so the destructor must not
    // unlink it.
    temporary.markCommitted();
    syncFolder(path.parent_path());
    return FileIdentity::of(written);
}

}  // namespace murel::AtomicFile
