#include "support/ErrorWords.h"

#include <cerrno>
#include <cstring>

namespace murel::ErrorWords {

std::string of(int error)
{
    switch (error) {
    case ENOENT:
        return "no such file";
    case ENOSPC:
        return "no space left on the device";
    default:
        break;
    }
    // strerror's text, lower-cased unless it opens with an abbreviation.
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

}  // namespace murel::ErrorWords
