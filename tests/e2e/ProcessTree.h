#pragma once

#include <sys/types.h>

#include <string_view>
#include <vector>

namespace murel::testing {

// Processes below ancestor, at any depth, whose name starts with prefix. The kernel keeps 15
// characters of a name, so a longer prefix counts only as far as that.
std::vector<pid_t> descendantsNamed(pid_t ancestor, std::string_view prefix);

}  // namespace murel::testing
