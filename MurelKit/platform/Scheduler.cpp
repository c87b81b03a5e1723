#include "platform/Scheduler.h"

#include <mutex>
#include <stdexcept>

namespace murel {

namespace {
// The main queue is process-wide by nature.
std::mutex installedLock;
std::shared_ptr<Scheduler> installed;
}  // namespace

Scheduler& mainScheduler()
{
    std::lock_guard guard(installedLock);
    if (!installed)
        throw std::logic_error("no main scheduler installed");
    return *installed;
}

void installMainScheduler(std::shared_ptr<Scheduler> scheduler)
{
    std::lock_guard guard(installedLock);
    installed = std::move(scheduler);
}

}  // namespace murel
