/*
 * Holds the process's GroupContainers. Reading before any install puts in a built-in one that
 * gives no folder for any group, and it stays until installGroupContainers replaces it.
 */
#include "platform/GroupContainers.h"

#include "platform/InstalledPort.h"

namespace murel {

namespace {

class NoGroupContainers final : public GroupContainers {
public:
    std::optional<std::filesystem::path> containerFolder(std::string_view) const override { return std::nullopt; }
};

// The machine's containers are process-wide by nature.
InstalledPort<const GroupContainers> installed;

}  // namespace

std::shared_ptr<const GroupContainers> installedGroupContainers()
{
    return installed.getOrInstall([] { return std::make_shared<NoGroupContainers>(); });
}

void installGroupContainers(std::shared_ptr<const GroupContainers> containers) { installed.set(std::move(containers)); }

}  // namespace murel
