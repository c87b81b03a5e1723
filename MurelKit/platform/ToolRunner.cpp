#include "platform/ToolRunner.h"

#include "platform/InstalledPort.h"

namespace murel {

namespace {
// The machine's tools are process-wide by nature.
InstalledPort<const ToolRunner> installed;
}  // namespace

std::shared_ptr<const ToolRunner> installedToolRunner() { return installed.get(); }

void installToolRunner(std::shared_ptr<const ToolRunner> runner) { installed.set(std::move(runner)); }

}  // namespace murel
