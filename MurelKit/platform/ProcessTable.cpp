#include "platform/ProcessTable.h"

#include <mutex>

namespace murel {

namespace {

// The machine's processes are process-wide by nature.
std::mutex installedLock;
std::shared_ptr<const ProcessTable> installed;

}  // namespace

std::shared_ptr<const ProcessTable> installedProcessTable()
{
    std::lock_guard guard(installedLock);
    return installed;
}

void installProcessTable(std::shared_ptr<const ProcessTable> table)
{
    std::lock_guard guard(installedLock);
    installed = std::move(table);
}

}  // namespace murel
