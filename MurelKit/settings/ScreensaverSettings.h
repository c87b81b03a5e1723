#pragma once

#include "clock/ClockSettings.h"
#include "settings/WallpaperSettings.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murel {

// The user's choices for the screen saver, stored as JSON under "screensaver.v1". While it
// follows the wallpaper it plays the wallpaper's shader at the wallpaper's speed; its own
// shader and speed are kept for when it does not.
struct ScreensaverSettings {
    ClockSettings clock;
    bool followsWallpaper = true;
    std::optional<std::string> shaderID;
    std::optional<double> speed;

    static const ScreensaverSettings& defaultValue();

    // The selection the screen saver plays.
    std::string shaderIDWallpaper(const WallpaperSettings& wallpaper) const;
    // The speed the screen saver plays at.
    double speedWallpaper(const WallpaperSettings& wallpaper) const;
    // Switching following off keeps playing what plays now: absent own values take the
    // wallpaper's. Switching it on keeps the own values for a later switch-off.
    void setFollowsWallpaper(bool follows, const WallpaperSettings& wallpaper);

    // Throws DecodingError when json is not an object; a single bad key keeps its default and,
    // when mistakes is given, is noted there (a key of the clock as "clock.<key>").
    static ScreensaverSettings decode(const nlohmann::json& json, std::vector<SettingsJSON::Mistake>* mistakes = nullptr);
    // Reads JSON text; throws DecodingError when it is malformed or not an object.
    static ScreensaverSettings decodeData(std::string_view text, std::vector<SettingsJSON::Mistake>* mistakes = nullptr);
    // "clock" and "followsWallpaper" always; "shaderID" and "speed" only when present.
    nlohmann::json encoded() const;

    bool operator==(const ScreensaverSettings&) const = default;
};

}  // namespace murel
