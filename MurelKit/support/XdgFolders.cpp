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

}  // namespace

std::filesystem::path dataHome()
{
    // Relative values are to be ignored: they would depend on the working folder.
    if (const char* configured = std::getenv("XDG_DATA_HOME"); configured && *configured == '/')
        return configured;
    return homeFolder() / ".local" / "share";
}

}  // namespace murel::XdgFolders
