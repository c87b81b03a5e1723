#include "platform/HostMachine.h"

#include "platform/InstalledPort.h"

namespace murel {

namespace {
// The machine is process-wide by nature.
InstalledPort<const HostMachine> installed;
}  // namespace

std::shared_ptr<const HostMachine> installedHostMachine() { return installed.get(); }

void installHostMachine(std::shared_ptr<const HostMachine> machine) { installed.set(std::move(machine)); }

}  // namespace murel
