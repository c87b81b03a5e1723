#pragma once

#include <filesystem>
#include <string>

// The app group every program of the product shares, and the folders under its container.
namespace murel::SharedFolders {

// The app group identifier, fixed at its first use for the life of the process.
const std::string& appGroupID();

// The base of the shared folders: the app group container, or the Application Support
// folder followed by "murel" when there is none. Computing it creates nothing.
std::filesystem::path base();

inline constexpr const char* libraryItemsPath = "Library/Items";
inline constexpr const char* lookGuardPath = "Library/LookGuard";

}  // namespace murel::SharedFolders
