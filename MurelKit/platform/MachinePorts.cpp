/*
 * Holds the process-wide process table, power source and screen lock, each behind its own lock.
 * All three are optional: readers get nullptr until the matching install call, and installing
 * nullptr clears one again.
 */
#include "platform/InstalledPort.h"
#include "platform/PowerSource.h"
#include "platform/ProcessTable.h"
#include "platform/ScreenLock.h"

namespace murel {

namespace {

// The machine's tables and readers are process-wide by nature.
InstalledPort<ProcessTable> processTable;
InstalledPort<PowerSource> powerSource;
InstalledPort<ScreenLock> screenLock;

}  // namespace

// Hands back a shared copy, so the caller keeps the object alive even if another one is installed
// meanwhile.
std::shared_ptr<ProcessTable> installedProcessTable() { return processTable.get(); }
void installProcessTable(std::shared_ptr<ProcessTable> table) { processTable.set(std::move(table)); }
std::shared_ptr<PowerSource> installedPowerSource() { return powerSource.get(); }
void installPowerSource(std::shared_ptr<PowerSource> source) { powerSource.set(std::move(source)); }
std::shared_ptr<ScreenLock> installedScreenLock() { return screenLock.get(); }
void installScreenLock(std::shared_ptr<ScreenLock> lock) { screenLock.set(std::move(lock)); }

}  // namespace murel
