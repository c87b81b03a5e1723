#pragma once

#include <filesystem>

// The user's folders as the XDG base directory rules name them.
namespace murel::XdgFolders {

// $HOME when it is an absolute path, otherwise the user's passwd entry; without a trailing slash.
std::filesystem::path homeFolder();
// $XDG_DATA_HOME when it is an absolute path, otherwise ~/.local/share. Creates nothing.
std::filesystem::path dataHome();
// $XDG_CONFIG_HOME when it is an absolute path, otherwise ~/.config. Creates nothing.
std::filesystem::path configHome();
// $XDG_CACHE_HOME when it is an absolute path, otherwise ~/.cache. Creates nothing.
std::filesystem::path cacheHome();

}  // namespace murel::XdgFolders
