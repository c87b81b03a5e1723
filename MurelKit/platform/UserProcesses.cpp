#include "platform/UserProcesses.h"

#include <mutex>

namespace murel {

namespace {

// The machine's processes are process-wide by nature.
std::mutex installedLock;
std::shared_ptr<const UserProcesses> installed;

}  // namespace

std::shared_ptr<const UserProcesses> installedUserProcesses()
{
    std::lock_guard guard(installedLock);
    return installed;
}

void installUserProcesses(std::shared_ptr<const UserProcesses> table)
{
    std::lock_guard guard(installedLock);
    installed = std::move(table);
}

}  // namespace murel
