/*
 * Picks the clock's digit, date, veil and glass-tint colours from a palette of hex texts and an
 * optional measured backdrop. The palette's mean stands in for a missing backdrop and gives the
 * automatic tone its hue. Light-or-dark decisions use hysteresis so they do not flicker near a
 * threshold. `colors` then adjusts the date, and automatic digits, toward readable contrast over
 * the backdrop, which a panel first veils.
 */
#include "clock/ClockColors.h"

#include <algorithm>

namespace murel {

namespace {

constexpr RGB white = {1, 1, 1};
constexpr double dateOpacity = 0.9;
constexpr double digitOpacity = 1;
constexpr double lightSaturationCap = 0.2;
constexpr double darkSaturationCap = 0.35;
constexpr double darkBrightness = 0.16;

}  // namespace

RGB ClockColors::estimate(const std::vector<std::string>& palette)
{
    RGB sum;
    int count = 0;
    for (const std::string& entry : palette) {
        auto color = RGB::fromHex(entry);
        if (!color)
            continue;
        sum.red += color->red;
        sum.green += color->green;
        sum.blue += color->blue;
        ++count;
    }
    // With nothing parseable the default RGB comes back.
    if (count == 0)
        return {};
    // E.g. pure red and pure blue average to (0.5, 0, 0.5).
    return {sum.red / count, sum.green / count, sum.blue / count};
}

RGB ClockColors::tone(const std::vector<std::string>& palette, bool light)
{
    // With no colour the mean is black, whose hue and saturation are 0.
    RGB::HSB mean = estimate(palette).hsb();
    // Saturation is capped; a light tone is at full brightness, a dark one at a fixed low
    // brightness.
    if (light)
        return RGB::fromHSB(mean.hue, std::min(mean.saturation, lightSaturationCap), 1);
    return RGB::fromHSB(mean.hue, std::min(mean.saturation, darkSaturationCap), darkBrightness);
}

bool ClockColors::prefersLight(double luminance, bool previous)
{
    // Once light, digits stay light up to 0.24; once dark, they turn light only below 0.15. A
    // luminance of 0.2 keeps either choice.
    return previous ? luminance <= 0.24 : luminance < 0.15;
}

bool ClockColors::chosenIsLight(const RGB& digits, const RGB& backdrop, std::optional<bool> previous)
{
    // Luminance plus 0.05, as in the WCAG contrast ratio.
    double a = digits.luminance() + 0.05;
    double b = backdrop.luminance() + 0.05;
    if (!previous)
        return a >= b;
    // With a previous choice, the other side must win by a factor of 1.25 to flip it. E.g.
    // previously light with a 0.5 and b 0.6: since 0.6 <= 0.625, it stays light.
    return *previous ? b <= 1.25 * a : 1.25 * b < a;
}

RGB ClockSettings::tintColor(const std::vector<std::string>& palette) const
{
    switch (tint) {
    case Tint::auto_: return ClockColors::tone(palette, true);  // white when no colour parses
    case Tint::white: return white;
    case Tint::cyan: return {0.55, 0.9, 1};
    case Tint::blue: return {0.7, 0.8, 1};
    case Tint::lavender: return {0.86, 0.8, 1};
    case Tint::pink: return {0.96, 0.68, 0.95};
    case Tint::custom: return RGB::fromHex(customColor).value_or(white);
    }
    return white;
}

ClockColors ClockSettings::colors(const std::vector<std::string>& palette, std::optional<RGB> backdrop, bool prefersLight,
    std::optional<bool> chosenLight, double frost) const
{
    // A measured backdrop wins; otherwise the palette's mean stands in.
    RGB behind = backdrop.value_or(ClockColors::estimate(palette));
    ClockColors colors;
    if (tint != Tint::auto_) {
        colors.digits = tintColor(palette);
        // A given `chosenLight` overrides the plain luminance comparison.
        colors.isLight = chosenLight.value_or(colors.digits.luminance() + 0.05 >= behind.luminance() + 0.05);
    } else {
        colors.digits = ClockColors::tone(palette, prefersLight);
        colors.isLight = prefersLight;
    }
    colors.veil = colors.isLight ? ClockColors::darkVeil : white;
    if (surface == Surface::panel)
        behind = behind.mixed(colors.veil, std::clamp(frost * ClockColors::veilShare, 0.0, 1.0));

    if (tint != Tint::auto_) {
        // A chosen tint keeps its digits as picked; only the date is adjusted for contrast.
        colors.date = colors.digits.readable(behind, dateOpacity, ClockColors::dateContrast, colors.isLight);
        colors.glassTint = {colors.digits.red, colors.digits.green, colors.digits.blue, ClockColors::glassTintStrength};
    } else {
        colors.digits = colors.digits.readable(behind, digitOpacity, ClockColors::digitContrast, colors.isLight);
        colors.date = colors.digits.readable(behind, dateOpacity, ClockColors::dateContrast, colors.isLight);
        // A light automatic clock gets a white glass tint of zero strength.
        colors.glassTint = colors.isLight ? std::array<double, 4> {1, 1, 1, 0}
                                          : std::array<double, 4> {colors.digits.red, colors.digits.green, colors.digits.blue, ClockColors::glassTintStrength};
    }
    return colors;
}

}  // namespace murel
