#include "support/FileText.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace murel::FileText {

std::optional<std::string> prefix(const std::filesystem::path& file, std::size_t limit)
{
    int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    std::string text;
    char chunk[16 * 1024];
    bool failed = false;
    while (text.size() < limit) {
        ssize_t count = read(descriptor, chunk, std::min(sizeof chunk, limit - text.size()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            failed = true;
        if (count <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(count));
    }
    close(descriptor);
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
