#include "platform/HostMachine.h"

#include <mutex>

namespace murel {

namespace {

// The machine is process-wide by nature.
std::mutex installedLock;
std::shared_ptr<const HostMachine> installed;

}  // namespace

std::shared_ptr<const HostMachine> installedHostMachine()
{
    std::lock_guard guard(installedLock);
    return installed;
}

void installHostMachine(std::shared_ptr<const HostMachine> machine)
{
    std::lock_guard guard(installedLock);
    installed = std::move(machine);
}

}  // namespace murel
