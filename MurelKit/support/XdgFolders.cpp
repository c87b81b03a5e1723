#include "support/XdgFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace murel::XdgFolders {

namespace {

// Relative values are to be ignored: they would depend on the working folder.
std::filesystem::path configuredOr(const char* variable, const std::filesystem::path& underHome)
{
    if (const char* configured = std::getenv(variable); configured && *configured == '/')
        return configured;
    return homeFolder() / underHome;
}

}  // namespace

std::filesystem::path homeFolder()
{
    // A relative $HOME is ignored like a relative XDG variable: it would move with the working folder.
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable && *variable == '/') {
        home = variable;
    } else {
        // Services started without a login environment still have a passwd entry.
        long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
        passwd entry {};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir == '/')
            home = found->pw_dir;
        else
            home = "/";
    }
    // Readers look for the home folder followed by "/": it carries none of its own.
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home;
}

std::filesystem::path dataHome() { return configuredOr("XDG_DATA_HOME", std::filesystem::path(".local") / "share"); }

std::filesystem::path configHome() { return configuredOr("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path cacheHome() { return configuredOr("XDG_CACHE_HOME", ".cache"); }

}  // namespace murel::XdgFolders
