/*
 * Resolves the app group identifier and the base folder for shared data. The group container is
 * preferred, and a "murel" folder under the XDG data home is the fallback.
 */
#include "content/SharedFolders.h"

#include "murel/BuildConfig.h"
#include "platform/BundleInfo.h"
#include "platform/GroupContainers.h"
#include "support/FileNames.h"
#include "support/XdgFolders.h"

namespace murel::SharedFolders {

const std::string& appGroupID()
{
    // A function-local static is set up once, so later changes to the installed bundle information
    // are not seen.
    static const std::string identifier = appGroupID(*installedBundleInfo());
    return identifier;
}

std::string appGroupID(const BundleInfo& bundleInfo)
{
    if (auto configured = bundleInfo.stringValue(appGroupKey))
        return *configured;
    return std::string(build::teamPrefix) + "." + build::appBundleIdentifier;
}

std::filesystem::path base()
{
    return base(appGroupID(), *installedGroupContainers(), XdgFolders::dataHome());
}

std::filesystem::path base(std::string_view groupID, const GroupContainers& containers, const std::filesystem::path& applicationSupport)
{
    // An identifier that is not a safe file name never reaches the container lookup and goes
    // straight to the fallback.
    if (FileNames::isSafe(groupID)) {
        if (auto container = containers.containerFolder(groupID))
            return *container;
    }
    return applicationSupport / "murel";
}

}  // namespace murel::SharedFolders
