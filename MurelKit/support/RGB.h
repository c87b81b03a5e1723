#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murel {

// A colour of three components, nominally 0 to 1, stored as given (never clamped).
struct RGB {
    double red = 0;
    double green = 0;
    double blue = 0;

    struct HSB {
        double hue = 0;
        double saturation = 0;
        double brightness = 0;
        bool operator==(const HSB&) const = default;
    };

    // "#" (optional) and exactly six hexadecimal digits; anything else is not a colour.
    static std::optional<RGB> fromHex(std::string_view text);
    // Hue wraps around; saturation and brightness are clamped to 0 to 1.
    static RGB fromHSB(double hue, double saturation, double brightness);

    // "#" and six upper-case hexadecimal digits, components clamped to 0 to 1.
    std::string hex() const;
    HSB hsb() const;
    // Relative luminance of sRGB (WCAG 2).
    double luminance() const;
    // Contrast ratio (WCAG 2): symmetric, at least 1.
    double contrast(const RGB& with) const;
    // Linear mix toward another colour; by is clamped to 0 to 1.
    RGB mixed(const RGB& with, double by) const;
    // This colour moved toward white or black just far enough that, drawn at opacity over the
    // backdrop, it reaches the minimum contrast. lighter picks the direction; absent, it
    // follows whether this colour is at least as luminous as the backdrop.
    RGB readable(const RGB& over, double opacity, double minimum, std::optional<bool> lighter) const;

    bool operator==(const RGB&) const = default;
};

}  // namespace murel
