/*
 * Turns the header's shares into sizes. A Measure takes the widest time at digit size 100 and the
 * date outline once, then scales both linearly, so fitting a size only compares numbers against
 * the room. maximumSizeOf bisects for the largest size that fits. fitted raises the settings to
 * the layout's minimum size, then caps that by the maximum. renderedSize multiplies the fitted
 * natural size by the screen scale. The date outline is cached for one text at a time.
 */
#include "clock/ClockLayout.h"

#include <unicode/locid.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace murel {

namespace {

struct DateLineEntry {
    std::string text;
    // Lets an entry built on fonts from an earlier install be told apart and rebuilt.
    unsigned fontGeneration = 0;
    ClockFont::Outline outline;
};

// Only the last text is kept, so alternating between two texts rebuilds the outline on every call.
struct DateLineCache {
    std::optional<DateLineEntry> entry;
    size_t builds = 0;
};

DateLineCache& dateLineCache()
{
    static DateLineCache cache;
    return cache;
}

// One measure per question, scaled to any size by proportion.
struct Measure {
    ClockSettings settings;
    Size digits;
    Size date;

    static Measure of(const ClockSettings& settings, Date date)
    {
        Size dateSize;
        if (settings.showDate)
            dateSize = ClockLayout::dateLine(settings.dateText(date, ClockLayout::currentLocale())).size;
        return {settings, ClockFont::widestTime(settings, 100), dateSize};
    }

    // Example: a large stacked clock at size 200. The date font is 200 × 3/19 ≈ 31.6, so k ≈ 31.6
    // / 47.4 ≈ 0.667. The date adds a gap of 200 × 4/19 ≈ 42.1 plus its scaled height below the
    // digits.
    Size natural(double size) const
    {
        bool compact = settings.layout == ClockSettings::Layout::compact;
        double digitSize = compact ? size * ClockLayout::compactShare : size;
        double width = digitSize / 100 * digits.width;
        double height = digitSize / 100 * digits.height;
        if (settings.showDate) {
            double dateFontSize = digitSize * (compact ? ClockLayout::compactDateShare : ClockLayout::dateShare);
            double k = dateFontSize / ClockLayout::dateLayoutSize;
            if (settings.isStacked()) {
                width = std::max(width, date.width * k);
                height = height + digitSize * ClockLayout::dateGapShare + date.height * k;
            } else {
                width = width + digitSize * ClockLayout::besideGapShare + date.width * k;
                height = std::max(height, date.height * k);
            }
        }
        // A panel adds padding on all four sides.
        if (settings.surface == ClockSettings::Surface::panel) {
            width += 2 * digitSize * ClockLayout::paddingShare;
            height += 2 * digitSize * ClockLayout::paddingShare;
        }
        return {width, height};
    }

    bool fits(double size, Size room) const
    {
        Size natural = this->natural(size);
        return room.width >= natural.width && room.height >= natural.height;
    }
};

double minimumSize(const ClockSettings& settings)
{
    return settings.layout == ClockSettings::Layout::compact ? ClockSettings::compactSizeRange.lowerBound
                                                             : ClockSettings::sizeRangeOfLargeLayout.lowerBound;
}

// Returns 320 when that fits. Returns the layout minimum when even the minimum does not fit, so
// that result may overflow. Otherwise it bisects until the bounds are within half a point, then
// floors low, which stays on the fitting side.
double maximumSizeOf(const Measure& measure, Size screen)
{
    constexpr double largest = 320;
    Size room = ClockLayout::room(screen);
    if (measure.fits(largest, room))
        return largest;
    double low = minimumSize(measure.settings);
    if (!measure.fits(low, room))
        return low;
    double high = largest;
    while (high - low > 0.5) {
        double middle = (low + high) / 2;
        if (measure.fits(middle, room))
            low = middle;
        else
            high = middle;
    }
    return std::floor(low);
}

}  // namespace

double ClockLayout::screenScale(double screenHeight)
{
    // A zero, negative or NaN height gives scale 1.
    if (!(screenHeight > 0))
        return 1;
    // Example: height 1800 gives 2, and height 450 gives 0.5, which is clamped up to 0.75.
    return std::clamp(screenHeight / referenceScreenHeight, screenScaleRange.lowerBound, screenScaleRange.upperBound);
}

Size ClockLayout::referenceScreen(Size screen)
{
    double scale = screenScale(screen.height);
    return {screen.width / scale, screen.height / scale};
}

// Example: a 450-point-high screen gets the minimum of 48, and a 900-point one gets 72.
double ClockLayout::verticalMargin(double screenHeight) { return std::max(0.08 * screenHeight, minimumVerticalMargin); }

double ClockLayout::digitSize(const ClockSettings& settings)
{
    return settings.layout == ClockSettings::Layout::compact ? settings.size * compactShare : settings.size;
}

double ClockLayout::dateFontSize(const ClockSettings& settings)
{
    return digitSize(settings) * (settings.layout == ClockSettings::Layout::compact ? compactDateShare : dateShare);
}

std::shared_ptr<Font> ClockLayout::dateFont(double size)
{
    return ClockFont::systemFont(FontSource::SystemFace::medium, size, {{fontTag("wght"), 500}});
}

ClockFont::Outline ClockLayout::dateLine(const std::string& text)
{
    DateLineCache& cache = dateLineCache();
    // A hit needs both the same text and the current font generation.
    if (cache.entry && cache.entry->text == text && cache.entry->fontGeneration == ClockFont::generation())
        return cache.entry->outline;
    auto font = dateFont(dateLayoutSize);
    ClockFont::Outline outline = ClockFont::lineOutline(text, font.get());
    // The whole outline becomes one shared piece with the identity transform. An empty outline
    // gets no pieces.
    if (!outline.path.isEmpty())
        outline.pieces = {{std::make_shared<const Path>(outline.path), Transform {}}};
    cache.entry = DateLineEntry {text, ClockFont::generation(), std::move(outline)};
    ++cache.builds;
    return cache.entry->outline;
}

size_t ClockLayout::dateLineBuilds() { return dateLineCache().builds; }

double ClockLayout::dateGap(const ClockSettings& settings) { return digitSize(settings) * dateGapShare; }
double ClockLayout::besideGap(const ClockSettings& settings) { return digitSize(settings) * besideGapShare; }
double ClockLayout::padding(const ClockSettings& settings) { return digitSize(settings) * paddingShare; }
double ClockLayout::panelRadius(const ClockSettings& settings) { return digitSize(settings) * radiusShare; }

Size ClockLayout::room(Size screen)
{
    double scale = screenScale(screen.height);
    double referenceHeight = screen.height / scale;
    // Example: a 1440×900 screen has scale 1. The width is 1440 − 2 × 70 = 1300, and the height is
    // 900 − 2 × (72 + 6) = 744.
    return {screen.width / scale - 2 * (sideMargin + drift),
        referenceHeight - 2 * (std::max(0.08 * referenceHeight, minimumVerticalMargin) + drift)};
}

Size ClockLayout::naturalSize(const ClockSettings& settings, Date date) { return Measure::of(settings, date).natural(settings.size); }

double ClockLayout::maximumSize(const ClockSettings& settings, Size screen, Date date)
{
    return maximumSizeOf(Measure::of(settings, date), screen);
}

ClockSettings ClockLayout::fitted(const ClockSettings& settings, Size screen, Date date)
{
    ClockSettings raised = settings;
    // Sizes below the layout's minimum are raised first. A size that fits is kept, and otherwise
    // it drops to the largest fitting size.
    raised.size = std::max(settings.size, minimumSize(settings));
    Measure measure = Measure::of(raised, date);
    if (measure.fits(raised.size, room(screen)))
        return raised;
    raised.size = std::min(maximumSizeOf(measure, screen), raised.size);
    return raised;
}

Size ClockLayout::renderedSize(const ClockSettings& settings, Size screen, Date date)
{
    ClockSettings fittedSettings = fitted(settings, screen, date);
    Size natural = naturalSize(fittedSettings, date);
    double scale = screenScale(screen.height);
    // The natural size is in reference points, so the scale turns it into screen points.
    return {natural.width * scale, natural.height * scale};
}

std::string ClockLayout::currentLocale() { return icu::Locale::getDefault().getName(); }

}  // namespace murel
