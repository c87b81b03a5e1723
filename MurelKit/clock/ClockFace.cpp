/*
 * Builds one `ClockScene` from settings, palette, date and accessibility values. `scene()`
 * outlines the time through `ClockFont` and optionally the date line through `ClockLayout`. It
 * arranges them stacked or side by side inside a panel's inset and fills them with the colours
 * from `ClockSettings::colors`. It then adds a shadow and, for panel or glyph surfaces, a
 * `ClockGlass` carrying its outline as path text. `pathText` and `roundedRectangle` build and
 * serialise the paths that glass uses.
 */
#include "clock/ClockFace.h"

#include "clock/ClockFont.h"
#include "clock/ClockLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace murel {

using Surface = ClockSettings::Surface;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// Control-point distance of a cubic quarter circle, as a share of the radius.
constexpr double quarterCircle = 0.5522847498307936;

void appendNumber(std::string& text, double value)
{
    char buffer[64];
    // `to_chars` ignores the locale, so the decimal point is always a dot; fixed with precision 2
    // writes 12.5 as "12.50".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    text.append(buffer, result.ptr);
    text.push_back(' ');
}

struct Placed {
    Path path;
    std::vector<PlacedPath> pieces;
};

// An outline drawn in its frame through OutlineShape, its pieces moved along.
Placed place(const OutlineShape& shape, const std::vector<PlacedPath>& pieces, Rect frame)
{
    // A zero-size shape or zero scale yields no transform and an empty result.
    auto transform = shape.transformIn(frame);
    if (!transform)
        return {};
    Placed placed {shape.path.applying(*transform), pieces};
    for (PlacedPath& piece : placed.pieces)
        piece.placement = piece.placement.then(*transform);
    return placed;
}

ClockScene::Shadow shadow(bool light, double lightOpacity, double darkOpacity, bool increasedContrast, double radius, double offset)
{
    // Light clocks get a black shadow and dark ones a white shadow. Increased contrast sets 0.6
    // for light clocks and doubles the dark opacity up to 0.6; e.g. 0.25 becomes 0.5.
    if (light)
        return {{0, 0, 0}, increasedContrast ? 0.6 : lightOpacity, radius, {0, offset}};
    return {{1, 1, 1}, increasedContrast ? std::min(2 * darkOpacity, 0.6) : darkOpacity, radius, {0, offset}};
}

}  // namespace

double ClockFace::digitSize() const { return ClockLayout::digitSize(settings) * scale; }

double ClockFace::glassAmount() const
{
    if (accessibility.reduceTransparency)
        return 1;
    return settings.glass.value_or(systemGlass);
}

ClockColors ClockFace::colors() const { return settings.colors(palette, backdrop, prefersLight, chosenLight, glassAmount()); }

// E.g. 12.345 becomes 1234.5, rounds to 1235, then 12.35.
double ClockFace::roundedToHundredths(double value) { return std::round(value * 100) / 100; }

std::optional<ClockScene> ClockFace::scene() const
{
    const double D = digitSize();
    // The negated comparisons reject NaN as well as zero and negatives.
    if (!(D > 0) || !std::isfinite(D) || !(scale > 0) || !std::isfinite(scale))
        return std::nullopt;
    const bool compact = settings.layout == ClockSettings::Layout::compact;
    const bool panel = settings.surface == Surface::panel;
    const std::string localeID = locale.empty() ? ClockLayout::currentLocale() : locale;

    // 1. Digits.
    auto digits = ClockFont::timeOutline(settings.timeText(date, Calendar::current(), localeID), settings, D);
    // With infinite overflow the width never limits `scaleIn`, so only the height does. A panel
    // allows half its scaled padding instead.
    OutlineShape digitShape {digits.path, digits.size, compact ? OutlineShape::Alignment::leading : OutlineShape::Alignment::center,
        panel ? scale * ClockLayout::padding(settings) / 2 : infinity};
    Size digitFrame = digits.size;

    // 4. Date line.
    std::optional<OutlineShape> dateShape;
    std::vector<PlacedPath> datePieces;
    Size dateFrame;
    if (settings.showDate) {
        auto line = ClockLayout::dateLine(settings.dateText(date, localeID));
        datePieces = line.pieces;
        // Converts the date line from layout units to its rendered font size.
        double k = ClockLayout::dateFontSize(settings) * scale / ClockLayout::dateLayoutSize;
        dateShape = OutlineShape {line.path, line.size, OutlineShape::Alignment::leading, infinity};
        dateFrame = {line.size.width * k, line.size.height * k};
    }

    // 5. Arrangement of date and digits, inside the panel's padding.
    const double inset = panel ? D * ClockLayout::paddingShare : 0;
    Rect digitRect {inset, inset, digitFrame.width, digitFrame.height};
    Rect dateRect {inset, inset, dateFrame.width, dateFrame.height};
    Size arrangement = digitFrame;
    if (dateShape) {
        // Stacked puts the date above the digits, centred unless compact. Side by side puts the
        // date on the left with both centred vertically. E.g. date height 20 and digit height 60
        // put the date at y = inset + 20.
        if (settings.isStacked()) {
            double gap = scale * ClockLayout::dateGap(settings);
            arrangement = {std::max(digitFrame.width, dateFrame.width), dateFrame.height + gap + digitFrame.height};
            digitRect.y = inset + dateFrame.height + gap;
            if (!compact) {
                digitRect.x = inset + (arrangement.width - digitFrame.width) / 2;
                dateRect.x = inset + (arrangement.width - dateFrame.width) / 2;
            }
        } else {
            double gap = scale * ClockLayout::besideGap(settings);
            arrangement = {dateFrame.width + gap + digitFrame.width, std::max(dateFrame.height, digitFrame.height)};
            digitRect.x = inset + dateFrame.width + gap;
            digitRect.y = inset + (arrangement.height - digitFrame.height) / 2;
            dateRect.y = inset + (arrangement.height - dateFrame.height) / 2;
        }
    }

    ClockColors colours = colors();
    double amount = glassAmount();
    ClockScene scene;
    scene.frame = {0, 0, arrangement.width + 2 * inset, arrangement.height + 2 * inset};
    Placed placedDigits = place(digitShape, digits.pieces, digitRect);
    if (dateShape) {
        Placed placedDate = place(*dateShape, datePieces, dateRect);
        scene.fills.push_back({std::move(placedDate.path), colours.date, ClockLayout::dateOpacity, std::move(placedDate.pieces)});
    }
    // Glyph surfaces show the digits only as glass, so they get a solid fill just when the glass
    // failed.
    bool digitsFilled = settings.surface != Surface::glyphs || glassFailed;
    if (digitsFilled)
        scene.fills.push_back({placedDigits.path, colours.digits, 1, placedDigits.pieces});

    // 6, 7. Shadows and the veil fallback.
    const double radius = 0.05 * D, offset = 0.0125 * D;
    const bool contrast = accessibility.increasedContrast;
    const double R = D * ClockLayout::radiusShare;
    if (panel) {
        // On a panel the light-clock shadow follows the glass amount, and a dark clock's shadow
        // has zero opacity.
        double lightOpacity = accessibility.reduceTransparency ? 0.3 : 0.3 * amount;
        scene.shadow = shadow(colours.isLight, lightOpacity, 0, contrast, radius, offset);
        if (glassFailed)
            scene.veil = ClockScene::Veil {scene.frame, R, colours.veil, veilOpacity};
    } else {
        // Other surfaces use twice the blur radius and offset.
        scene.shadow = shadow(colours.isLight, 0.3, 0.25, contrast, 2 * radius, 2 * offset);
    }

    // 8. Glass.
    auto rounded = [](Rect frame) {
        // Only the width and height are rounded; the origin is kept.
        return Rect {frame.x, frame.y, roundedToHundredths(frame.width), roundedToHundredths(frame.height)};
    };
    // Reduce motion turns off the glass morph.
    const double morph = accessibility.reduceMotion ? 0 : morphMs;
    const std::vector<double> veil = {colours.veil.red, colours.veil.green, colours.veil.blue};
    if (panel) {
        Rect frame = rounded(scene.frame);
        ClockGlass glass(pathText(roundedRectangle({frame.width, frame.height}, R)), frame.width, frame.height, frame.x, frame.y,
            R, refraction, amount, {1, 1, 1, 0}, settings.opacity, morph, R, veil, D / ClockLayout::effectDigits);
        glass.refractsGrain = settings.grainBehindGlass;
        scene.glass = glass;
    } else if (settings.surface == Surface::glyphs) {
        Rect frame = rounded(digitRect);
        // Moves the digit outline to the digit frame's origin, since the glass takes a path local
        // to its own frame.
        Path local = placedDigits.path.applying(Transform::translation(-digitRect.x, -digitRect.y));
        std::vector<double> tint(colours.glassTint.begin(), colours.glassTint.end());
        ClockGlass glass(pathText(local), frame.width, frame.height, frame.x, frame.y, D * 0.25, refraction, amount, tint,
            settings.opacity, morph, std::nullopt, veil, D / ClockLayout::effectDigits);
        glass.refractsGrain = settings.grainBehindGlass;
        scene.glass = glass;
    }
    scene.area = rounded(scene.frame);
    return scene;
}

std::string ClockFace::pathText(const Path& path)
{
    std::string text;
    // Reserves room up front for long glyph outlines.
    text.reserve(4096);
    for (const Path::Element& element : path.elements()) {
        switch (element.kind) {
        case Path::Kind::move: text.push_back('M'); break;
        case Path::Kind::line: text.push_back('L'); break;
        case Path::Kind::quadratic: text.push_back('Q'); break;
        case Path::Kind::cubic: text.push_back('C'); break;
        case Path::Kind::close: text.push_back('Z'); break;
        }
        // `pointCount` gives the points each kind carries; close writes none.
        for (int index = 0; index < element.pointCount(); ++index) {
            appendNumber(text, element.points[index].x);
            appendNumber(text, element.points[index].y);
        }
    }
    return text;
}

Path ClockFace::roundedRectangle(Size size, double radius)
{
    Path path;
    if (!(size.width > 0 && size.height > 0))
        return path;
    // The radius is capped at half the shorter side; e.g. 100 by 40 with radius 30 uses 20.
    double r = std::clamp(radius, 0.0, std::min(size.width, size.height) / 2);
    double c = r * quarterCircle;
    double w = size.width, h = size.height;
    // Goes clockwise from the top edge, each corner a cubic quarter circle.
    path.moveTo({r, 0});
    path.lineTo({w - r, 0});
    path.cubicTo({w - r + c, 0}, {w, r - c}, {w, r});
    path.lineTo({w, h - r});
    path.cubicTo({w, h - r + c}, {w - r + c, h}, {w - r, h});
    path.lineTo({r, h});
    path.cubicTo({r - c, h}, {0, h - r + c}, {0, h - r});
    path.lineTo({0, r});
    path.cubicTo({0, r - c}, {r - c, 0}, {r, 0});
    path.close();
    return path;
}

}  // namespace murel
