/*
 * Maps an app group id to a folder under one root, chosen from the environment variable or else
 * the build's setting. Without a root, or for an id that FileNames::isSafe rejects, there is no
 * folder.
 */
#include "linux/base/XdgGroupContainers.h"

#include "murel/BuildConfig.h"
#include "support/FileNames.h"
#include "support/XdgFolders.h"

#include <cstdlib>

namespace murel::Linux {

XdgGroupContainers::XdgGroupContainers(std::optional<std::filesystem::path> root) : root_(std::move(root)) {}

std::shared_ptr<XdgGroupContainers> XdgGroupContainers::configured()
{
    const char* setting = std::getenv(environmentVariable);
    // A variable that is set but empty counts as set: it yields no root rather than the build's
    // root.
    return std::make_shared<XdgGroupContainers>(rootFromSetting(setting ? setting : build::groupContainerRoot));
}

std::optional<std::filesystem::path> XdgGroupContainers::rootFromSetting(std::string_view setting)
{
    if (setting == "xdg")
        return XdgFolders::dataHome() / "murel" / "group";
    // A relative root would move with the working folder.
    if (!setting.empty() && setting.front() == '/')
        return std::filesystem::path(setting);
    return std::nullopt;
}

std::optional<std::filesystem::path> XdgGroupContainers::containerFolder(std::string_view groupID) const
{
    if (!root_ || !FileNames::isSafe(groupID))
        return std::nullopt;
    return *root_ / groupID;
}

}  // namespace murel::Linux
