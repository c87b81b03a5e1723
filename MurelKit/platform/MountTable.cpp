#include "platform/MountTable.h"

#include "platform/InstalledPort.h"

namespace murel {

namespace {
// The machine's mounts are process-wide by nature.
InstalledPort<const MountTable> installed;
}  // namespace

std::shared_ptr<const MountTable> installedMountTable() { return installed.get(); }

void installMountTable(std::shared_ptr<const MountTable> table) { installed.set(std::move(table)); }

}  // namespace murel
