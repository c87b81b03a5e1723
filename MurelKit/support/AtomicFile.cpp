#include "support/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace murel::AtomicFile {

namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target)
    {
        pattern_ = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
        descriptor_ = mkstemp(pattern_.data());
        if (descriptor_ < 0)
            fail("cannot create a temporary file beside " + target.string());
    }
    ~TemporaryFile()
    {
        if (descriptor_ >= 0)
            close(descriptor_);
        if (!committed_)
            unlink(pattern_.c_str());
    }
    int descriptor() const { return descriptor_; }
    const std::string& path() const { return pattern_; }
    void closeFile()
    {
        int descriptor = std::exchange(descriptor_, -1);
        if (close(descriptor) != 0)
            fail("cannot close " + pattern_);
    }
    void markCommitted() { committed_ = true; }

private:
    std::string pattern_;
    int descriptor_ = -1;
    bool committed_ = false;
};

void writeAll(int descriptor, std::string_view contents, const std::string& name)
{
    while (!contents.empty()) {
        ssize_t written = ::write(descriptor, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot write " + name);
        }
        contents.remove_prefix(static_cast<size_t>(written));
    }
}

void syncFolder(const std::filesystem::path& folder)
{
    int descriptor = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
}

}  // namespace

void write(const std::filesystem::path& path, std::string_view contents, std::filesystem::perms permissions)
{
    TemporaryFile temporary(path);
    writeAll(temporary.descriptor(), contents, temporary.path());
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
