/*
 * Holds the process's BundleInfo. Reading it before anything is installed puts in a built-in one
 * that answers every key with absent, so installedBundleInfo never returns nullptr.
 */
#include "platform/BundleInfo.h"

#include "platform/InstalledPort.h"

namespace murel {

namespace {

class NoBundleInfo final : public BundleInfo {
public:
    std::optional<std::string> stringValue(std::string_view) const override { return std::nullopt; }
};

// The running program is process-wide by nature.
InstalledPort<const BundleInfo> installed;

}  // namespace

std::shared_ptr<const BundleInfo> installedBundleInfo()
{
    // The empty one stays installed until installBundleInfo replaces it.
    return installed.getOrInstall([] { return std::make_shared<NoBundleInfo>(); });
}

void installBundleInfo(std::shared_ptr<const BundleInfo> bundleInfo) { installed.set(std::move(bundleInfo)); }

}  // namespace murel
