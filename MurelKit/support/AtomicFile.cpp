#include "support/AtomicFile.h"

#include "support/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace murel::AtomicFile {

namespace {

[[noreturn]] void fail(const std::string& what, int error = errno)
{
    throw std::system_error(error, std::generic_category(), what);
}

class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target)
    {
        pattern_ = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
        descriptor_.reset(mkstemp(pattern_.data()));
        if (!descriptor_)
            fail("cannot create a temporary file beside " + target.string());
    }
    ~TemporaryFile()
    {
        if (!committed_)
            unlink(pattern_.c_str());
    }
    int descriptor() const { return descriptor_.get(); }
    const std::string& path() const { return pattern_; }
    void closeFile()
    {
        if (int error = descriptor_.close())
            fail("cannot close " + pattern_, error);
    }
    void markCommitted() { committed_ = true; }

private:
    std::string pattern_;
    FileDescriptor descriptor_;
    bool committed_ = false;
};

void syncFolder(const std::filesystem::path& folder)
{
    FileDescriptor descriptor(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor)
        fsync(descriptor.get());
}

}  // namespace

void write(const std::filesystem::path& path, std::string_view contents, std::filesystem::perms permissions)
{
    TemporaryFile temporary(path);
    if (int error = writeAll(temporary.descriptor(), contents))
        fail("cannot write " + temporary.path(), error);
    if (fchmod(temporary.descriptor(), static_cast<mode_t>(permissions)) != 0)
        fail("cannot set permissions of " + temporary.path());
    if (fsync(temporary.descriptor()) != 0)
        fail("cannot flush " + temporary.path());
    temporary.closeFile();
    if (rename(temporary.path().c_str(), path.c_str()) != 0)
        fail("cannot replace " + path.string());
    temporary.markCommitted();
    syncFolder(path.parent_path());
}

}  // namespace murel::AtomicFile
