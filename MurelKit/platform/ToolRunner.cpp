#include "platform/ToolRunner.h"

#include <mutex>

namespace murel {

namespace {

// The machine's tools are process-wide by nature.
std::mutex installedLock;
std::shared_ptr<const ToolRunner> installedRunner;

}  // namespace

std::shared_ptr<const ToolRunner> installedToolRunner()
{
    std::lock_guard guard(installedLock);
    return installedRunner;
}

void installToolRunner(std::shared_ptr<const ToolRunner> runner)
{
    std::lock_guard guard(installedLock);
    installedRunner = std::move(runner);
}

}  // namespace murel
