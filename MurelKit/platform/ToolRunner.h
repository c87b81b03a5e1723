#pragma once

#include "platform/Scheduler.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murel {

// A runner of the machine's command-line tools: the executable at an absolute path with
// arguments, never through a shell.
class ToolRunner {
public:
    struct Limits {
        // The tool is killed once it has run this long; what it wrote so far is its output.
        Duration time {10};
        // Output beyond this many bytes is read and dropped.
        size_t outputBytes = 1024 * 1024;
    };

    virtual ~ToolRunner() = default;

    // The tool's standard output (standard error is discarded), whatever its exit status;
    // absent when it cannot be started.
    virtual std::optional<std::string> run(const std::string& executable, const std::vector<std::string>& arguments, Limits limits) const = 0;
    std::optional<std::string> run(const std::string& executable, const std::vector<std::string>& arguments) const
    {
        return run(executable, arguments, Limits {});
    }
};

// The machine's runner, installed once by each program at start-up; nullptr until then.
std::shared_ptr<const ToolRunner> installedToolRunner();
void installToolRunner(std::shared_ptr<const ToolRunner> runner);

}  // namespace murel
