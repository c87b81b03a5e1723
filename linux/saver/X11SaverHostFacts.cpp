#include "linux/saver/X11SaverHostFacts.h"

#include "saver/MurelSaverView.h"
#include "saver/SaverSizing.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <unistd.h>
#include <unicode/utf8.h>

// How the host rules map onto X screen saver daemons:
// - The full-screen engine is the daemon (or its graphics helper) that runs the program in its
//   own full-screen window. The thumbnail host is the daemon's settings program
//   (xscreensaver-settings, formerly xscreensaver-demo), which runs the program in a small
//   preview window; any other host, or one we cannot identify, counts as the engine.
// - "settings open" is such a settings program running as any process we can see.
// - The lock screen and the login shield are both the locked session (logind's LockedHint):
//   the daemon's unlock dialog covers the screen while the session is locked.
// - No settings program here keeps a preview instance that is never given a size, so the
//   settings-pane-only rule never holds: it is asked with no operating system version.

namespace murel::Linux {

namespace {

std::string_view baseName(std::string_view path)
{
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Invalid sequences become the replacement character.
std::string validUTF8(std::string_view bytes)
{
    std::string text;
    int32_t offset = 0;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    while (offset < length) {
        UChar32 scalar;
        U8_NEXT(data, offset, length, scalar);
        if (scalar < 0)
            scalar = 0xFFFD;
        char encoded[4];
        int32_t size = 0;
        U8_APPEND_UNSAFE(encoded, size, scalar);
        text.append(encoded, size);
    }
    return text;
}

}  // namespace

X11SaverHostFacts::X11SaverHostFacts(std::function<bool()> sessionLocked, std::filesystem::path procFolder)
    : sessionLocked_(std::move(sessionLocked)), procFolder_(std::move(procFolder))
{
}

bool X11SaverHostFacts::isSettingsProgram(std::string_view path)
{
    auto name = baseName(path);
    return name == "xscreensaver-settings" || name == "xscreensaver-demo";
}

bool X11SaverHostFacts::notifyState(std::string_view name)
{
    if (name == MurelSaverView::lockShowingState || name == MurelSaverView::shieldShowingState)
        return sessionLocked_ && sessionLocked_();
    return false;
}

bool X11SaverHostFacts::systemSettingsRunning()
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(procFolder_, error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // The first word of the command line: readable for every process, unlike /exe.
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string program;
        std::getline(cmdline, program, '\0');
        if (isSettingsProgram(program))
            return true;
    }
    return false;
}

bool X11SaverHostFacts::hostShowsThumbnails(const std::optional<SaverHost>& host)
{
    return host && host->path && isSettingsProgram(*host->path);
}

bool X11SaverHostFacts::hostIsSettingsPaneOnly(const std::optional<SaverHost>& host)
{
    return host && SaverSizing::isSettingsPaneOnly(host->path, 0);
}

int X11SaverHostFacts::signalProcess(std::int32_t pid) { return kill(pid, 0) == 0 ? 0 : errno; }

std::optional<std::string> X11SaverHostFacts::executablePath(std::int32_t pid, const std::filesystem::path& procFolder)
{
    std::string buffer(4096, '\0');
    auto link = procFolder / std::to_string(pid) / "exe";
    ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
    if (length < 1)
        return std::nullopt;
    buffer.resize(length);
    if (auto zero = buffer.find('\0'); zero != std::string::npos)
        buffer.resize(zero);
    return validUTF8(buffer);
}

}  // namespace murel::Linux
