#pragma once

#include "platform/ToolRunner.h"

namespace murel::Linux {

// Runs tools with posix_spawn in a process group of their own: no shell, standard input and
// error on /dev/null, standard output read through a pipe up to a bound, and the whole group
// killed once the time limit has passed.
class SpawnToolRunner final : public ToolRunner {
public:
    using ToolRunner::run;
    std::optional<std::string> run(const std::string& executable, const std::vector<std::string>& arguments, Limits limits) const override;
};

}  // namespace murel::Linux
