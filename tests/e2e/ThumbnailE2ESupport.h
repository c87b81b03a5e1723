#pragma once

#include <map>
#include <string>
#include <vector>

namespace murel::testing {

struct CommandResult {
    int exitStatus = -1;
    std::string output;
    std::string errors;
};

// Runs argv (looked up on PATH) to its end with the environment of this process changed by
// `environment`; a failure to start gives exit status -1.
CommandResult runCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {});

}  // namespace murel::testing
