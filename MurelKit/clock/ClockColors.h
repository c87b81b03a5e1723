#pragma once

#include "clock/ClockSettings.h"
#include "support/RGB.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace murel {

// The colours the clock face draws with, chosen to stay readable over the shader's palette
// and backdrop. Pure functions: no state, any thread.
struct ClockColors {
    RGB digits;
    RGB date;
    bool isLight = false;
    RGB veil;
    // Red, green, blue and strength of the stage glass's tint.
    std::array<double, 4> glassTint {};

    static constexpr double digitContrast = 3;
    static constexpr double dateContrast = 4.5;
    static constexpr RGB darkVeil = {0.086, 0.086, 0.086};
    static constexpr double veilShare = 0.32;
    static constexpr double glassTintStrength = 0.6;

    // The mean of the palette's colours (hexadecimal texts; others are skipped); black for none.
    static RGB estimate(const std::vector<std::string>& palette);
    // The automatic digit colour: the palette's hue, softly saturated, bright or dark.
    static RGB tone(const std::vector<std::string>& palette, bool light);
    // Whether automatic digits are light over a backdrop of this luminance, with hysteresis.
    static bool prefersLight(double luminance, bool previous);
    // Whether a chosen tint makes a light clock over the backdrop, with hysteresis.
    static bool chosenIsLight(const RGB& digits, const RGB& backdrop, std::optional<bool> previous);

    bool operator==(const ClockColors&) const = default;
};

}  // namespace murel
