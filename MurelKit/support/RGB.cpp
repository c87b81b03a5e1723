/*
 * Converts colours between hex text, HSB and components, and measures them by WCAG relative
 * luminance and contrast. readable builds on mixed and contrast: it tests the colour as it appears
 * over the backdrop, then picks white or black as a target. It then bisects the mix fraction
 * toward that target to find the smallest move that reaches the minimum contrast.
 */
#include "support/RGB.h"

#include "support/Ascii.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace murel {

namespace {

constexpr RGB white {1, 1, 1};
constexpr RGB black {0, 0, 0};
// Twenty-four halvings narrow the mix fraction to below 1/2^24, finer than one byte step of a
// component.
constexpr int bisectionSteps = 24;

double linearized(double component)
{
    if (component <= 0.04045)
        return component / 12.92;
    return std::pow((component + 0.055) / 1.055, 2.4);
}

int byteOf(double component)
{
    // Also catches NaN, which has no byte.
    if (!(component > 0))
        return 0;
    // Values above 1 count as 1. Example: 0.5 gives round(127.5) = 128.
    return static_cast<int>(std::round(std::min(component, 1.0) * 255));
}

// Contrast of the colour drawn at opacity over the backdrop, measured against the backdrop.
double contrastAt(const RGB& colour, const RGB& backdrop, double opacity)
{
    // Mixing the backdrop toward the colour by opacity gives the blended colour that is actually
    // seen.
    return backdrop.mixed(colour, opacity).contrast(backdrop);
}

}  // namespace

std::optional<RGB> RGB::fromHex(std::string_view text)
{
    if (text.starts_with('#'))
        text.remove_prefix(1);
    if (text.size() != 6)
        return std::nullopt;
    // Six digits build a 24-bit number with red in the top byte. Example: "#FF8000" gives 1,
    // 128/255 (about 0.502) and 0.
    std::uint32_t number = 0;
    for (char character : text) {
        int value = Ascii::hexValue(character);
        if (value < 0)
            return std::nullopt;
        number = number << 4 | static_cast<std::uint32_t>(value);
    }
    return RGB {
        static_cast<double>((number >> 16) & 255) / 255,
        static_cast<double>((number >> 8) & 255) / 255,
        static_cast<double>(number & 255) / 255,
    };
}

RGB RGB::fromHSB(double hue, double saturation, double brightness)
{
    // A hue that is not finite has no sector; it reads as red.
    if (!std::isfinite(hue))
        hue = 0;
    // Only the fractional part of hue matters: 1.25 and -0.75 both give h = 1.5, which is sector 1
    // with f = 0.5.
    double h = (hue - std::floor(hue)) * 6;
    double v = std::clamp(brightness, 0.0, 1.0);
    double s = std::clamp(saturation, 0.0, 1.0);
    double f = h - std::floor(h);
    double p = v * (1 - s);
    double q = v * (1 - f * s);
    double t = v * (1 - (1 - f) * s);
    // A hue a hair below zero rounds h to exactly 6; % 6 folds that back to sector 0.
    switch (static_cast<int>(h) % 6) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
    }
}

std::string RGB::hex() const
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", byteOf(red), byteOf(green), byteOf(blue));
    return text;
}

RGB::HSB RGB::hsb() const
{
    double maximum = std::max({red, green, blue});
    double minimum = std::min({red, green, blue});
    double delta = maximum - minimum;
    // Greys, and NaN components, have no hue. Returning early also avoids dividing delta by a
    // maximum of zero.
    if (!(delta > 0))
        return {0, 0, maximum};
    double hue;
    if (red == maximum)
        hue = (green - blue) / delta;
    else if (green == maximum)
        hue = (blue - red) / delta + 2;
    else
        hue = (red - green) / delta + 4;
    // Hue is computed in sixths of a turn. Example: pure green gives (0 - 0) / 1 + 2 = 2, and 2 /
    // 6 = 1/3.
    hue /= 6;
    if (hue < 0)
        hue += 1;
    return {hue, delta / maximum, maximum};
}

double RGB::luminance() const
{
    return 0.2126 * linearized(red) + 0.7152 * linearized(green) + 0.0722 * linearized(blue);
}

double RGB::contrast(const RGB& with) const
{
    double own = luminance();
    double other = with.luminance();
    // The 0.05 keeps black finite: white against black gives 1.05 / 0.05 = 21.
    return (std::max(own, other) + 0.05) / (std::min(own, other) + 0.05);
}

RGB RGB::mixed(const RGB& with, double by) const
{
    double t = std::clamp(by, 0.0, 1.0);
    return {red + (with.red - red) * t, green + (with.green - green) * t, blue + (with.blue - blue) * t};
}

RGB RGB::readable(const RGB& over, double opacity, double minimum, std::optional<bool> lighter) const
{
    if (contrastAt(*this, over, opacity) >= minimum)
        return *this;

    bool towardWhite = lighter.value_or(luminance() >= over.luminance());
    RGB target = towardWhite ? white : black;
    double targetContrast = contrastAt(target, over, opacity);
    // If the chosen extreme cannot reach even min(minimum, 3), the opposite extreme is tried, and
    // whichever contrasts more is kept.
    if (targetContrast < std::min(minimum, 3.0)) {
        RGB opposite = towardWhite ? black : white;
        double oppositeContrast = contrastAt(opposite, over, opacity);
        if (oppositeContrast > targetContrast) {
            target = opposite;
            targetContrast = oppositeContrast;
        }
    }
    // When not even the extreme reaches the minimum, the extreme itself is the best available.
    if (targetContrast < minimum)
        return target;

    // Invariant: the mix at high always reaches the minimum, because high = 1 is the target. The
    // mix at low never does, because low = 0 is this colour, which failed. So returning high
    // always meets the minimum.
    double low = 0;
    double high = 1;
    for (int step = 0; step < bisectionSteps; ++step) {
        double middle = (low + high) / 2;
        if (contrastAt(mixed(target, middle), over, opacity) >= minimum)
            high = middle;
        else
            low = middle;
    }
    return mixed(target, high);
}

}  // namespace murel
