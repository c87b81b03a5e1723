#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace murel {
class BundleInfo;
class GroupContainers;
}  // namespace murel

// The app group every program of the product shares, and the folders under its container.
namespace murel::SharedFolders {

// The bundle information key that names the app group.
inline constexpr const char* appGroupKey = "MurelAppGroup";

// The app group identifier, fixed at its first use for the life of the process (from the
// installed bundle information, so programs install theirs before anything asks).
const std::string& appGroupID();
// The identifier given by bundleInfo: its "MurelAppGroup" string, whatever it holds, or the
// built-in default of the team prefix, a dot and the app bundle identifier.
std::string appGroupID(const BundleInfo& bundleInfo);

// The base of the shared folders: the app group container, or the Application Support
// folder followed by "murel" when there is none. Computing it creates nothing.
std::filesystem::path base();
// The same rule from given parts. A group id that cannot be a file name has no container.
std::filesystem::path base(std::string_view groupID, const GroupContainers& containers, const std::filesystem::path& applicationSupport);

inline constexpr const char* libraryItemsPath = "Library/Items";
inline constexpr const char* lookGuardPath = "Library/LookGuard";

}  // namespace murel::SharedFolders
