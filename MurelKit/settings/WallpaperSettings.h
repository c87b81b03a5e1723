#pragma once

#include "settings/BatteryMode.h"
#include "support/ClosedRange.h"
#include "stage/QualityTier.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace murel {

namespace SettingsJSON {
struct Mistake;
}

// The user's choices for the live desktop wallpaper, stored as JSON under "wallpaper.v1".
struct WallpaperSettings {
    bool isEnabled = false;
    std::string shaderID = "sculpt-forms";
    QualityTier tier = QualityTier::auto_;
    std::int64_t maxFps = 60;
    BatteryMode batteryMode = BatteryMode::efficient;
    bool isManuallyPaused = false;
    bool cursorEffects = true;
    double speed = 1.0;
    bool showOnLockScreen = false;
    bool pauseWhenCovered = true;

    static const WallpaperSettings& defaultValue();
    static constexpr ClosedRange speedRange = {0.1, 2.0};
    static constexpr std::int64_t batteryMaxFps = 30;

    // What rendering uses.
    struct Playing {
        QualityTier tier;
        std::int64_t maxFps;
        bool operator==(const Playing&) const = default;
    };
    // The battery rule: on battery power, unless the mode is full, the battery tier at no more
    // than 30 frames per second. Whether the wallpaper pauses at all is the pause policy's call.
    Playing playing(bool onBattery) const;

    // Throws DecodingError when json is not an object; a single bad key keeps its default and,
    // when mistakes is given, is noted there. Understands the older keys "pauseOnBattery" and
    // "reduceMotion".
    static WallpaperSettings decode(const nlohmann::json& json, std::vector<SettingsJSON::Mistake>* mistakes = nullptr);
    // Reads JSON text; throws DecodingError when it is malformed or not an object.
    static WallpaperSettings decodeData(std::string_view text, std::vector<SettingsJSON::Mistake>* mistakes = nullptr);
    // All ten keys; never the older ones.
    nlohmann::json encoded() const;

    bool operator==(const WallpaperSettings&) const = default;
};

}  // namespace murel
