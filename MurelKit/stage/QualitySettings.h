#pragma once

#include "stage/QualityTier.h"

#include <array>
#include <cstdint>
#include <vector>

namespace murel {

// What the stage is told about quality.
struct QualitySettings {
    QualityTier tier = QualityTier::auto_;
    std::int64_t maxFps = 60;
    std::int64_t displayMaxFps = 60;
    bool reducedMotion = false;
    double speed = 1;
    bool cursorEffects = true;

    static constexpr std::array<std::int64_t, 3> fpsChoices = {30, 60, 120};

    // The frame caps a display allows, never empty.
    static std::vector<std::int64_t> availableFps(std::int64_t displayMaxFps, bool highRefreshSupported);

    // The cap the page is told: the chosen cap (anything but 60 or 120 counts as 30), limited
    // by the display's maximum (at least 1).
    std::int64_t effectiveMaxFps() const;
    // Above 60 the stage needs the 60 fps limit lifted, so crossing 60 rebuilds it.
    bool wantsHighRefresh() const { return effectiveMaxFps() > 60; }

    bool operator==(const QualitySettings&) const = default;
};

}  // namespace murel
