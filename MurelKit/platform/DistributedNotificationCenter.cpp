#include "platform/DistributedNotificationCenter.h"

#include "platform/InstalledPort.h"

namespace murel {

namespace {
// The machine's centre is process-wide by nature.
InstalledPort<DistributedNotificationCenter> installed;
}  // namespace

std::shared_ptr<DistributedNotificationCenter> installedDistributedNotificationCenter() { return installed.get(); }

void installDistributedNotificationCenter(std::shared_ptr<DistributedNotificationCenter> center) { installed.set(std::move(center)); }

}  // namespace murel
