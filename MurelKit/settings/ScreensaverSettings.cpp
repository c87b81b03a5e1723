/*
 * Holds the screen saver's choices, derives what it plays from them and the wallpaper's settings,
 * and converts them to and from JSON; decode notes bad keys as mistakes instead of failing on
 * them.
 */
#include "settings/ScreensaverSettings.h"

#include "support/DecodingError.h"
#include "support/SettingsJSON.h"

namespace murel {

const ScreensaverSettings& ScreensaverSettings::defaultValue()
{
    // Built once from the member defaults: following the wallpaper, the default clock, no own
    // shader or speed.
    static const ScreensaverSettings value;
    return value;
}

std::string ScreensaverSettings::shaderIDWallpaper(const WallpaperSettings& wallpaper) const
{
    // Own values count only when not following; even then an absent own value falls back to the
    // wallpaper's.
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
        // Example: own shader absent, wallpaper playing "a" at speed 1; switching off stores "a"
        // and 1, so the screen saver keeps showing the same thing.
        if (!shaderID)
            shaderID = wallpaper.shaderID;
        if (!speed)
            speed = wallpaper.speed;
    }
    followsWallpaper = follows;
}

ScreensaverSettings ScreensaverSettings::decode(const nlohmann::json& json, SettingsJSON::Mistakes* mistakes)
{
    if (!SettingsJSON::isObject(json))
        throw DecodingError("Expected the screen saver settings to be an object");
    SettingsJSON::Reader read(json, mistakes);
    ScreensaverSettings settings;
    if (const nlohmann::json* clock = read.present("clock")) {
        if (clock->is_object()) {
            SettingsJSON::Mistakes clockMistakes;
            // The clock's mistakes go to a list of their own so each key can be prefixed "clock.";
            // without a caller's list the clock gets none, and the loop below has nothing to push.
            settings.clock = ClockSettings::decode(*clock, mistakes ? &clockMistakes : nullptr);
            for (SettingsJSON::Mistake& mistake : clockMistakes) {
                mistake.key = "clock." + mistake.key;
                mistakes->push_back(std::move(mistake));
            }
        } else {
            read.note("clock", *clock, "an object", "the clock's defaults");
        }
    }
    settings.followsWallpaper = read.boolean("followsWallpaper", true);
    settings.shaderID = read.optionalString("shaderID");
    settings.speed = read.optionalNumber("speed", WallpaperSettings::speedRange);
    return settings;
}

ScreensaverSettings ScreensaverSettings::decodeData(std::string_view text, SettingsJSON::Mistakes* mistakes)
{
    return decode(SettingsJSON::parse(text), mistakes);
}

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
