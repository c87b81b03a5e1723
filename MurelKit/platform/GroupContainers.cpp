#include "platform/GroupContainers.h"

#include <mutex>

namespace murel {

namespace {

class NoGroupContainers final : public GroupContainers {
public:
    std::optional<std::filesystem::path> containerFolder(std::string_view) const override { return std::nullopt; }
};

// The machine's containers are process-wide by nature.
std::mutex installedLock;
std::shared_ptr<const GroupContainers> installed;

}  // namespace

std::shared_ptr<const GroupContainers> installedGroupContainers()
{
    std::lock_guard guard(installedLock);
    if (!installed)
        installed = std::make_shared<NoGroupContainers>();
    return installed;
}

void installGroupContainers(std::shared_ptr<const GroupContainers> containers)
{
    std::lock_guard guard(installedLock);
    installed = std::move(containers);
}

}  // namespace murel
