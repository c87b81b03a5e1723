#include "platform/UserProcesses.h"

#include "platform/InstalledPort.h"

namespace murel {

namespace {
// The machine's processes are process-wide by nature.
InstalledPort<const UserProcesses> installed;
}  // namespace

std::shared_ptr<const UserProcesses> installedUserProcesses() { return installed.get(); }

void installUserProcesses(std::shared_ptr<const UserProcesses> table) { installed.set(std::move(table)); }

}  // namespace murel
