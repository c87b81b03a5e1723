#pragma once

#include "clock/ClockColors.h"
#include "clock/ClockScene.h"
#include "clock/ClockSettings.h"
#include "platform/AccessibilityPreferences.h"
#include "support/Date.h"
#include "support/Path.h"
#include "support/RGB.h"

#include <optional>
#include <string>
#include <vector>

namespace murel {

// The clock at one moment: filled digit outlines and the date line on a panel, as glass
// digits or solid, with the glass and the area it reports to the stage. Lengths are points
// of the clock view; the scene's origin is the face's top-left corner.
struct ClockFace {
    ClockSettings settings;  // already fitted
    std::vector<std::string> palette;
    std::optional<RGB> backdrop;
    bool prefersLight = true;
    std::optional<bool> chosenLight;
    Date date;
    double scale = 1;
    bool glassFailed = false;
    double systemGlass = 0.25;
    AccessibilityPreferences::Values accessibility;
    std::string locale;  // ICU id; empty means the process's locale

    static constexpr double morphMs = 450;
    static constexpr double refraction = 1.5;
    static constexpr double veilOpacity = 0.35;

    // The rendered digit size D.
    double digitSize() const;
    // 1 under reduce transparency, else the settings' glass or the system's.
    double glassAmount() const;
    ClockColors colors() const;
    // Nothing (no shapes, no glass) when the digit size is zero or not finite.
    std::optional<ClockScene> scene() const;

    // Path text for the stage: M, L, Q, C and Z with points as "%.2f %.2f " in any locale.
    static std::string pathText(const Path& path);
    // A rounded rectangle from (0, 0) to size, corners of the radius (capped at half a side).
    static Path roundedRectangle(Size size, double radius);
    // To the nearest 0.01, halves away from zero.
    static double roundedToHundredths(double value);
};

}  // namespace murel
