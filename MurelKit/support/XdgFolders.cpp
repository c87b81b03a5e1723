#include "support/XdgFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace murel::XdgFolders {

namespace {

std::filesystem::path homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    // Services started without a login environment still have a passwd entry.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
        return found->pw_dir;
    return "/";
}

// Relative values are to be ignored: they would depend on the working folder.
std::filesystem::path configuredOr(const char* variable, const std::filesystem::path& underHome)
{
    if (const char* configured = std::getenv(variable); configured && *configured == '/')
        return configured;
    return homeFolder() / underHome;
}

}  // namespace

std::filesystem::path dataHome() { return configuredOr("XDG_DATA_HOME", std::filesystem::path(".local") / "share"); }

std::filesystem::path configHome() { return configuredOr("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path cacheHome() { return configuredOr("XDG_CACHE_HOME", ".cache"); }

}  // namespace murel::XdgFolders
