#include "platform/BundleInfo.h"

#include <mutex>

namespace murel {

namespace {

class NoBundleInfo final : public BundleInfo {
public:
    std::optional<std::string> stringValue(std::string_view) const override { return std::nullopt; }
};

// The running program is process-wide by nature.
std::mutex installedLock;
std::shared_ptr<const BundleInfo> installed;

}  // namespace

std::shared_ptr<const BundleInfo> installedBundleInfo()
{
    std::lock_guard guard(installedLock);
    if (!installed)
        installed = std::make_shared<NoBundleInfo>();
    return installed;
}

void installBundleInfo(std::shared_ptr<const BundleInfo> bundleInfo)
{
    std::lock_guard guard(installedLock);
    installed = std::move(bundleInfo);
}

}  // namespace murel
