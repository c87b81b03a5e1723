/*
 * Turns errno values and stat modes into the lower-case phrases that user-facing messages embed.
 * Three errnos get the kit's own wording and the rest fall back to strerror.
 */
#include "support/ErrorWords.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace murel::ErrorWords {

std::string of(int error)
{
    switch (error) {
    case ENOENT:
        return "no such file";
    case ENOSPC:
        return "no space left on the device";
    case EFBIG:
        return "the file would be larger than the limit this session sets on files";
    default:
        break;
    }
    // strerror's text, lower-cased unless it opens with an abbreviation.
    std::string text = std::strerror(error);
    // Lower-cases only the first letter, and only when the second is not also a capital:
    // "Permission denied" becomes "permission denied", while a text opening with two capitals
    // keeps its case.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::string fileKind(unsigned mode)
{
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "a special file";
}

}  // namespace murel::ErrorWords
