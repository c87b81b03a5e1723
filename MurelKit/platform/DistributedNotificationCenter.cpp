#include "platform/DistributedNotificationCenter.h"

#include <mutex>

namespace murel {

namespace {
// The machine's centre is process-wide by nature.
std::mutex installedLock;
std::shared_ptr<DistributedNotificationCenter> installed;
}  // namespace

std::shared_ptr<DistributedNotificationCenter> installedDistributedNotificationCenter()
{
    std::lock_guard guard(installedLock);
    return installed;
}

void installDistributedNotificationCenter(std::shared_ptr<DistributedNotificationCenter> center)
{
    std::lock_guard guard(installedLock);
    installed = std::move(center);
}

}  // namespace murel
