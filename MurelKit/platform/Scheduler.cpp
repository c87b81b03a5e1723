#include "platform/Scheduler.h"

#include "platform/InstalledPort.h"

#include <stdexcept>

namespace murel {

namespace {
// The main queue is process-wide by nature.
InstalledPort<Scheduler> installed;
}  // namespace

Scheduler& mainScheduler()
{
    std::shared_ptr<Scheduler> port = installed.get();
    if (!port)
        throw std::logic_error("no main scheduler installed");
    return *port;
}

void installMainScheduler(std::shared_ptr<Scheduler> scheduler) { installed.set(std::move(scheduler)); }

}  // namespace murel
