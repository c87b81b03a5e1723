#pragma once

#include <string_view>

namespace murel::FileNames {

// Whether name can become one file name of a path as it is: not empty, not "." and holding
// no "/", no ".." and no NUL, so it can never leave or name its folder.
bool isSafe(std::string_view name);

}  // namespace murel::FileNames
