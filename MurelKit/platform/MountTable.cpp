#include "platform/MountTable.h"

#include <mutex>

namespace murel {

namespace {

// The machine's mounts are process-wide by nature.
std::mutex installedLock;
std::shared_ptr<const MountTable> installed;

}  // namespace

std::shared_ptr<const MountTable> installedMountTable()
{
    std::lock_guard guard(installedLock);
    return installed;
}

void installMountTable(std::shared_ptr<const MountTable> table)
{
    std::lock_guard guard(installedLock);
    installed = std::move(table);
}

}  // namespace murel
