#include "settings/ScreensaverSettings.h"

#include "support/DecodingError.h"
#include "support/SettingsJSON.h"

namespace murel {

const ScreensaverSettings& ScreensaverSettings::defaultValue()
{
    static const ScreensaverSettings value;
    return value;
}

std::string ScreensaverSettings::shaderIDWallpaper(const WallpaperSettings& wallpaper) const
{
    if (!followsWallpaper && shaderID)
        return *shaderID;
    return wallpaper.shaderID;
}

double ScreensaverSettings::speedWallpaper(const WallpaperSettings& wallpaper) const
{
    if (!followsWallpaper && speed)
        return *speed;
    return wallpaper.speed;
}

void ScreensaverSettings::setFollowsWallpaper(bool follows, const WallpaperSettings& wallpaper)
{
    if (!follows) {
        if (!shaderID)
            shaderID = wallpaper.shaderID;
        if (!speed)
            speed = wallpaper.speed;
    }
    followsWallpaper = follows;
}

ScreensaverSettings ScreensaverSettings::decode(const nlohmann::json& json)
{
    using namespace SettingsJSON;
    if (!isObject(json))
        throw DecodingError("Expected the screen saver settings to be an object");
    ScreensaverSettings settings;
    if (const nlohmann::json* clock = member(json, "clock")) {
        try {
            settings.clock = ClockSettings::decode(*clock);
        } catch (const DecodingError&) {
            settings.clock = ClockSettings();
        }
    }
    settings.followsWallpaper = boolean(json, "followsWallpaper").value_or(true);
    settings.shaderID = string(json, "shaderID");
    if (auto speed = number(json, "speed"))
        settings.speed = WallpaperSettings::speedRange.clamped(*speed);
    return settings;
}

ScreensaverSettings ScreensaverSettings::decodeData(std::string_view text) { return decode(SettingsJSON::parse(text)); }

nlohmann::json ScreensaverSettings::encoded() const
{
    nlohmann::json json = {{"clock", clock.encoded()}, {"followsWallpaper", followsWallpaper}};
    if (shaderID)
        json["shaderID"] = *shaderID;
    if (speed)
        json["speed"] = *speed;
    return json;
}

}  // namespace murel
