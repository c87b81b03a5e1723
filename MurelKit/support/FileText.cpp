#include "support/FileText.h"

#include "support/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murel::FileText {

std::optional<std::string> prefix(const std::filesystem::path& file, std::size_t limit)
{
    // Only a regular file is read: opening without blocking and checking first keeps a pipe or a
    // device from stalling the caller.
    FileDescriptor descriptor(open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!descriptor || fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    std::string text;
    // Files of /proc and /sys give 0 here.
    text.reserve(static_cast<std::size_t>(std::min<off_t>(std::max<off_t>(status.st_size, 0), static_cast<off_t>(limit))));
    char chunk[64 * 1024];
    bool failed = false;
    while (text.size() < limit) {
        ssize_t count = read(descriptor.get(), chunk, std::min(sizeof chunk, limit - text.size()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            failed = true;
        if (count <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(count));
    }
    if (failed)
        return std::nullopt;
    return text;
}

std::optional<std::string> firstLine(const std::filesystem::path& file)
{
    // Every first line read this way (a number, a word of /sys) is far shorter than this.
    auto text = prefix(file, 4096);
    if (!text || text->empty())
        return std::nullopt;
    return text->substr(0, text->find('\n'));
}

}  // namespace murel::FileText
