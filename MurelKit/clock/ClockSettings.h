#pragma once

#include "support/RGB.h"
#include "support/ClosedRange.h"
#include "support/Date.h"
#include "support/RawValue.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace murel {

struct ClockColors;

namespace SettingsJSON {
struct Mistake;
}

// The calendar the clock reads the time of day in: hours of the Gregorian day in a time zone.
// An empty zone is the system's current one, looked up at each use so that changes are followed.
struct Calendar {
    std::string timeZone;  // an IANA zone id such as "Europe/Paris"

    static Calendar current() { return {}; }

    bool operator==(const Calendar&) const = default;
};

// The clock drawn over the shader in the screen saver: whether it shows, its surface, layout,
// typeface, size, colour, glass and what its time and date look like.
struct ClockSettings {
    enum class Surface { panel, glyphs, solid };
    enum class Layout { large, compact };
    enum class Position { top, middle, bottom, topLeading, topTrailing, bottomLeading, bottomTrailing };
    enum class Typeface { adaptive, newYork, slab, stencil, rail, mono };
    enum class TimeFormat { system, twelveHour, twentyFourHour };
    enum class Tint {
        auto_,  // "auto"; the word itself is reserved in C++
        white,
        cyan,
        blue,
        lavender,
        pink,
        custom,
    };
    enum class DatePosition { beside, above };
    enum class FontAxis { weight, width, height };  // never stored

    bool isEnabled = true;
    Surface surface = Surface::panel;
    Layout layout = Layout::large;
    Position largePosition = Position::middle;
    Position compactPosition = Position::topLeading;
    Typeface typeface = Typeface::adaptive;
    double weight = 0.55;
    double width = 1.0;
    double height = 0.0;
    double size = 220.0;
    Tint tint = Tint::auto_;
    std::string customColor = "#FFFFFF";
    std::optional<double> glass;
    double opacity = 1.0;
    bool grainBehindGlass = false;
    bool showDate = true;
    DatePosition datePosition = DatePosition::beside;
    bool showSeconds = false;
    TimeFormat timeFormat = TimeFormat::system;

    // The positions each layout accepts (Position.large and Position.compact).
    static constexpr std::array<Position, 3> largePositions = {Position::top, Position::middle, Position::bottom};
    static constexpr std::array<Position, 4> compactPositions = {
        Position::topLeading, Position::topTrailing, Position::bottomLeading, Position::bottomTrailing};

    static constexpr ClosedRange sizeRangeOfLargeLayout = {60, 320};
    // The lower bound is the double nearest to 28 / 0.3.
    static constexpr ClosedRange compactSizeRange = {93.33333333333334, 320};
    static constexpr ClosedRange opacityRange = {0.3, 1};

    // The variation axes a typeface has; every one has weight.
    static std::set<FontAxis> axes(Typeface typeface);
    static bool supports(Typeface typeface, FontAxis axis);

    // Decodes the "clock" member of the screen saver settings. Throws DecodingError when it is
    // not an object; a single bad key keeps its default and, when mistakes is given, is noted there.
    static ClockSettings decode(const nlohmann::json& json, std::vector<SettingsJSON::Mistake>* mistakes = nullptr);
    // Reads a typeface word; "adaptiveSoft" is an older word for adaptive. Throws DecodingError
    // ("Unknown typeface ...") for any other word, and for a value that is not a string.
    static Typeface decodeTypeface(const nlohmann::json& json);
    // Every key, except "glass" when it is absent.
    nlohmann::json encoded() const;

    // compactSizeRange in the compact layout, otherwise sizeRangeOfLargeLayout.
    ClosedRange sizeRange() const;
    // The position of the current layout.
    Position position() const;
    // Stores a position into the field of the layout that accepts it, whatever the current layout.
    void setPosition(Position position);
    // The date is drawn above the time.
    bool isStacked() const;
    // A copy with every continuous value neutralised: equal animated choices mean the two
    // settings differ only in values that are drawn without animation.
    ClockSettings animatedChoices() const;

    // locale: an ICU locale id ("en_US", "de_DE").
    bool uses24Hour(std::string_view locale) const;
    // Plain ASCII digits: "13:07", "1:07", "00:05:09"; never an AM or PM marker.
    std::string timeText(Date date, const Calendar& calendar, std::string_view locale) const;
    // The weekday and day (compact) or weekday, day and month (large), in the locale's own order.
    std::string dateText(Date date, std::string_view locale) const;

    // The digit colour of the chosen tint (defined with ClockColors).
    RGB tintColor(const std::vector<std::string>& palette) const;
    // The colours the face draws with (defined with ClockColors).
    ClockColors colors(const std::vector<std::string>& palette, std::optional<RGB> backdrop, bool prefersLight,
        std::optional<bool> chosenLight, double frost) const;

    bool operator==(const ClockSettings&) const = default;
};

template<>
struct RawValues<ClockSettings::Surface> {
    using E = ClockSettings::Surface;
    static constexpr std::pair<E, std::string_view> table[] = {{E::panel, "panel"}, {E::glyphs, "glyphs"}, {E::solid, "solid"}};
};

template<>
struct RawValues<ClockSettings::Layout> {
    using E = ClockSettings::Layout;
    static constexpr std::pair<E, std::string_view> table[] = {{E::large, "large"}, {E::compact, "compact"}};
};

template<>
struct RawValues<ClockSettings::Position> {
    using E = ClockSettings::Position;
    static constexpr std::pair<E, std::string_view> table[] = {
        {E::top, "top"},
        {E::middle, "middle"},
        {E::bottom, "bottom"},
        {E::topLeading, "topLeading"},
        {E::topTrailing, "topTrailing"},
        {E::bottomLeading, "bottomLeading"},
        {E::bottomTrailing, "bottomTrailing"},
    };
};

template<>
struct RawValues<ClockSettings::Typeface> {
    using E = ClockSettings::Typeface;
    static constexpr std::pair<E, std::string_view> table[] = {
        {E::adaptive, "adaptive"}, {E::newYork, "newYork"}, {E::slab, "slab"}, {E::stencil, "stencil"}, {E::rail, "rail"}, {E::mono, "mono"}};
};

template<>
struct RawValues<ClockSettings::TimeFormat> {
    using E = ClockSettings::TimeFormat;
    static constexpr std::pair<E, std::string_view> table[] = {
        {E::system, "system"}, {E::twelveHour, "twelveHour"}, {E::twentyFourHour, "twentyFourHour"}};
};

template<>
struct RawValues<ClockSettings::Tint> {
    using E = ClockSettings::Tint;
    static constexpr std::pair<E, std::string_view> table[] = {
        {E::auto_, "auto"},
        {E::white, "white"},
        {E::cyan, "cyan"},
        {E::blue, "blue"},
        {E::lavender, "lavender"},
        {E::pink, "pink"},
        {E::custom, "custom"},
    };
};

template<>
struct RawValues<ClockSettings::DatePosition> {
    using E = ClockSettings::DatePosition;
    static constexpr std::pair<E, std::string_view> table[] = {{E::beside, "beside"}, {E::above, "above"}};
};

}  // namespace murel
