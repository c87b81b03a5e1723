#pragma once

#include "platform/SaverHostFacts.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace murel::Linux {

// What a screen saver program on an X11 desktop knows of its host and session. This is the one
// place that maps the host rules onto the X screen saver daemons (see the .cpp).
class X11SaverHostFacts final : public SaverHostFacts {
public:
    // sessionLocked reads whether the login session is locked; procFolder is /proc.
    explicit X11SaverHostFacts(std::function<bool()> sessionLocked, std::filesystem::path procFolder = "/proc");

    // Programs that show a daemon's screen savers in a small preview next to their settings.
    static bool isSettingsProgram(std::string_view path);

    bool notifyState(std::string_view name) override;
    bool systemSettingsRunning() override;
    bool hostShowsThumbnails(const std::optional<SaverHost>& host) override;
    bool hostIsSettingsPaneOnly(const std::optional<SaverHost>& host) override;
    int signalProcess(std::int32_t pid) override;

    // The executable path of pid read into a 4,096-byte buffer (cut there), invalid UTF-8
    // replaced; absent when it cannot be read.
    static std::optional<std::string> executablePath(std::int32_t pid, const std::filesystem::path& procFolder = "/proc");

private:
    std::function<bool()> sessionLocked_;
    std::filesystem::path procFolder_;
};

}  // namespace murel::Linux
