#pragma once

#include "platform/ToolRunner.h"

#include <functional>
#include <map>
#include <mutex>

namespace murel::testing {

// Tools answered by the test: each executable path maps to a function of its arguments; a path
// without one cannot be started. Records every run.
class FakeToolRunner final : public ToolRunner {
public:
    using Tool = std::function<std::optional<std::string>(const std::vector<std::string>& arguments)>;
    using ToolRunner::run;

    std::optional<std::string> run(const std::string& executable, const std::vector<std::string>& arguments, Limits) const override
    {
        std::lock_guard guard(lock_);
        runs.push_back({executable, arguments});
        auto found = tools.find(executable);
        if (found == tools.end())
            return std::nullopt;
        return found->second(arguments);
    }

    struct Run {
        std::string executable;
        std::vector<std::string> arguments;
        bool operator==(const Run&) const = default;
    };
    size_t runsOf(const std::string& executable) const
    {
        std::lock_guard guard(lock_);
        size_t count = 0;
        for (const Run& run : runs)
            count += run.executable == executable;
        return count;
    }

    std::map<std::string, Tool> tools;
    mutable std::vector<Run> runs;

private:
    mutable std::mutex lock_;
};

}  // namespace murel::testing
