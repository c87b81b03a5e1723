#include "settings/WallpaperSettings.h"

#include "support/DecodingError.h"
#include "support/SettingsJSON.h"

#include <algorithm>

namespace murel {

namespace {
constexpr double reducedMotionSpeed = 0.25;
}  // namespace

const WallpaperSettings& WallpaperSettings::defaultValue()
{
    static const WallpaperSettings value;
    return value;
}

WallpaperSettings::Playing WallpaperSettings::playing(bool onBattery) const
{
    if (!onBattery || batteryMode == BatteryMode::full)
        return {tier, maxFps};
    return {QualityTier::battery, std::min(maxFps, batteryMaxFps)};
}

WallpaperSettings WallpaperSettings::decode(const nlohmann::json& json)
{
    using namespace SettingsJSON;
    if (!isObject(json))
        throw DecodingError("Expected the wallpaper settings to be an object");
    WallpaperSettings settings;
    settings.isEnabled = boolean(json, "isEnabled").value_or(settings.isEnabled);
    settings.shaderID = string(json, "shaderID").value_or(settings.shaderID);
    settings.tier = word<QualityTier>(json, "tier").value_or(settings.tier);
    settings.maxFps = integer(json, "maxFps").value_or(settings.maxFps);
    settings.isManuallyPaused = boolean(json, "isManuallyPaused").value_or(settings.isManuallyPaused);
    settings.cursorEffects = boolean(json, "cursorEffects").value_or(settings.cursorEffects);
    settings.showOnLockScreen = boolean(json, "showOnLockScreen").value_or(settings.showOnLockScreen);
    settings.pauseWhenCovered = boolean(json, "pauseWhenCovered").value_or(settings.pauseWhenCovered);

    if (auto mode = word<BatteryMode>(json, "batteryMode"))
        settings.batteryMode = *mode;
    else if (boolean(json, "pauseOnBattery") == true)
        settings.batteryMode = BatteryMode::pause;

    double speed = number(json, "speed").value_or(boolean(json, "reduceMotion") == true ? reducedMotionSpeed : 1.0);
    settings.speed = speedRange.clamped(speed);
    return settings;
}

WallpaperSettings WallpaperSettings::decodeData(std::string_view text) { return decode(SettingsJSON::parse(text)); }

nlohmann::json WallpaperSettings::encoded() const
{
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
