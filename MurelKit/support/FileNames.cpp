/*
 * Checks one path component before it is joined onto a folder path.
 */
#include "support/FileNames.h"

namespace murel::FileNames {

bool isSafe(std::string_view name)
{
    return !name.empty() && name != "." && name.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

}  // namespace murel::FileNames
