/*
 * Turns the wallpaper settings to and from JSON, and works out the tier and frame cap that
 * rendering uses. decode starts from a default-built value and lets each key override one field,
 * so a missing or bad key leaves that field's default. decodeData parses text first and hands the
 * result to decode. encoded writes only the current keys, so a value decoded from older keys is
 * rewritten in the newer form when it is next saved.
 */
#include "settings/WallpaperSettings.h"

#include "support/DecodingError.h"
#include "support/SettingsJSON.h"

#include <algorithm>

namespace murel {

namespace {
// The speed given when "speed" is not a usable number but "reduceMotion" is true.
constexpr double reducedMotionSpeed = 0.25;
}  // namespace

const WallpaperSettings& WallpaperSettings::defaultValue()
{
    // Built once, on the first call, from the member initializers.
    static const WallpaperSettings value;
    return value;
}

WallpaperSettings::Playing WallpaperSettings::playing(bool onBattery) const
{
    // Example: with maxFps 120 in efficient mode on battery, the result is the battery tier at
    // min(120, 30) = 30. With maxFps 24 the cap stays 24.
    if (!onBattery || batteryMode == BatteryMode::full)
        return {tier, maxFps};
    return {QualityTier::battery, std::min(maxFps, batteryMaxFps)};
}

WallpaperSettings WallpaperSettings::decode(const nlohmann::json& json, SettingsJSON::Mistakes* mistakes)
{
    if (!SettingsJSON::isObject(json))
        throw DecodingError("Expected the wallpaper settings to be an object");
    SettingsJSON::Reader read(json, mistakes);
    WallpaperSettings settings;
    settings.isEnabled = read.boolean("isEnabled", settings.isEnabled);
    settings.shaderID = read.string("shaderID", settings.shaderID);
    settings.tier = read.word("tier", settings.tier);
    settings.maxFps = read.integer("maxFps", settings.maxFps);
    settings.isManuallyPaused = read.boolean("isManuallyPaused", settings.isManuallyPaused);
    settings.cursorEffects = read.boolean("cursorEffects", settings.cursorEffects);
    settings.showOnLockScreen = read.boolean("showOnLockScreen", settings.showOnLockScreen);
    settings.pauseWhenCovered = read.boolean("pauseWhenCovered", settings.pauseWhenCovered);
    // An older key is read only when the newer one holds nothing usable.
    bool hasMode = SettingsJSON::word<BatteryMode>(json, "batteryMode").has_value();
    // A "batteryMode" that reads as a mode wins even when "pauseOnBattery" is true;
    // "pauseOnBattery" only chooses the fallback.
    settings.batteryMode = read.word("batteryMode", !hasMode && read.boolean("pauseOnBattery", false) ? BatteryMode::pause : settings.batteryMode);
    bool hasSpeed = SettingsJSON::number(json, "speed").has_value();
    // hasSpeed is decided without speedRange, so a stored number outside the range still blocks
    // the "reduceMotion" fallback. Example: no "speed" and "reduceMotion" true gives 0.25.
    settings.speed = read.number("speed", speedRange, !hasSpeed && read.boolean("reduceMotion", false) ? reducedMotionSpeed : settings.speed);
    return settings;
}

WallpaperSettings WallpaperSettings::decodeData(std::string_view text, SettingsJSON::Mistakes* mistakes)
{
    return decode(SettingsJSON::parse(text), mistakes);
}

nlohmann::json WallpaperSettings::encoded() const
{
    // The enums go out as their raw words, the form that read.word takes back.
    return {
        {"isEnabled", isEnabled},
        {"shaderID", shaderID},
        {"tier", rawValue(tier)},
        {"maxFps", maxFps},
        {"batteryMode", rawValue(batteryMode)},
        {"isManuallyPaused", isManuallyPaused},
        {"cursorEffects", cursorEffects},
        {"speed", speed},
        {"showOnLockScreen", showOnLockScreen},
        {"pauseWhenCovered", pauseWhenCovered},
    };
}

}  // namespace murel
