#pragma once

#include "support/Logger.h"

#include <optional>
#include <string>
#include <vector>

namespace murel::wallpaper_program {

// What the command line asked for.
struct WallpaperOptions {
    enum class Action { run, help, version };
    Action action = Action::run;
    // --log-level was given; its "off" leaves logLevel empty.
    bool setsLogLevel = false;
    std::optional<LogLevel> logLevel;
};

// The options, or the one-line reason the command line is wrong.
struct ParsedOptions {
    std::optional<WallpaperOptions> options;
    std::string error;
};

ParsedOptions parseWallpaperOptions(const std::vector<std::string>& arguments);

std::string wallpaperUsage();

}  // namespace murel::wallpaper_program
