#include "platform/Scheduler.h"

#include "platform/InstalledPort.h"

namespace murel {

namespace {
// The main queue is process-wide by nature.
InstalledPort<Scheduler> installed;
}  // namespace

Scheduler& mainScheduler() { return installed.required("main scheduler"); }

void installMainScheduler(std::shared_ptr<Scheduler> scheduler) { installed.set(std::move(scheduler)); }

}  // namespace murel
