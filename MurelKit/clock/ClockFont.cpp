/*
 * Turns clock text into outline paths using fonts from an installed `FontSource`. Process-wide
 * state holds the source, a family table read once from a collection file, whether each typeface's
 * face loads, and a cache of glyph metrics per settings and size. `installFontSource` resets all
 * of it and bumps `generation`, so holders of earlier results can notice. A typeface without a
 * working face draws with the system font, using fallback axis values and a vertical stretch in
 * place of a height axis. `timeOutline` lays out the time from cached metrics in fixed digit cells
 * when they are usable, and otherwise typesets it directly.
 */
#include "clock/ClockFont.h"

#include "murel/BuildConfig.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <unordered_map>

namespace murel {

using Typeface = ClockSettings::Typeface;
using FontAxis = ClockSettings::FontAxis;

namespace {

struct MetricsKeyHash {
    size_t operator()(const ClockFont::MetricsKey& key) const
    {
        // Combines the typeface and each double by multiplying by a large odd constant and
        // XOR-ing.
        size_t hash = std::hash<int>()(int(key.typeface));
        for (double value : {key.weight, key.width, key.height, key.size})
            hash = hash * 1000003u ^ std::hash<double>()(value);
        return hash;
    }
};

// Main-thread state of the clock's fonts.
struct FontState {
    std::shared_ptr<FontSource> source;
    std::string collectionPath;
    unsigned generation = 0;
    std::optional<std::map<std::string, FontFace>> families;  // built once, on first use
    std::map<Typeface, bool> loads;                           // whether a typeface's face loads, tried once
    std::unordered_map<ClockFont::MetricsKey, std::shared_ptr<const ClockFont::Metrics>, MetricsKeyHash> cache;
};

FontState& state()
{
    // One instance per process, created on first use.
    static FontState fonts;
    return fonts;
}

const std::map<std::string, FontFace>& familyTable()
{
    FontState& fonts = state();
    if (!fonts.families) {
        // Emplaced before reading, so a missing source or path still leaves an empty table. That
        // table is not rebuilt until `installFontSource` resets it.
        fonts.families.emplace();
        if (fonts.source && !fonts.collectionPath.empty()) {
            for (auto& entry : fonts.source->facesInFile(fonts.collectionPath))
                if (entry.family)
                    fonts.families->emplace(*entry.family, entry.face);  // the first of a family wins
        }
    }
    return *fonts.families;
}

std::string_view familyName(Typeface typeface)
{
    switch (typeface) {
    case Typeface::adaptive: return ".SF Adaptive Numeric";
    case Typeface::newYork: return ".New York Numeric";
    case Typeface::slab: return ".ADT Slab Numeric";
    case Typeface::stencil: return ".SF Stencil Numeric";
    case Typeface::rail: return ".SF Rail Numeric";
    case Typeface::mono: return {};
    }
    return {};
}

std::optional<FontFace> listedFace(Typeface typeface)
{
    FontState& fonts = state();
    if (typeface == Typeface::mono)
        return fonts.source ? fonts.source->systemFace(FontSource::SystemFace::monospaced) : std::nullopt;
    const auto& table = familyTable();
    if (auto found = table.find(std::string(familyName(typeface))); found != table.end())
        return found->second;
    return std::nullopt;
}

// The typeface's own face when it is listed and loads. A listed face that does not load counts
// as missing, so the font, its axes and the stretch all take the fallback together.
std::optional<FontFace> fontSource(Typeface typeface)
{
    FontState& fonts = state();
    auto face = listedFace(typeface);
    if (!face)
        return std::nullopt;
    auto tried = fonts.loads.find(typeface);
    if (tried == fonts.loads.end())
        tried = fonts.loads.emplace(typeface, fonts.source->makeFont(*face, 12, {}, {}) != nullptr).first;
    return tried->second ? face : std::nullopt;
}

double clamp01(double value)
{
    // Negated so NaN and negatives become 0.
    if (!(value > 0))
        return 0;
    return std::min(value, 1.0);
}

// Maps 0 to 1 onto each typeface's weight axis; e.g. 0.5 for `newYork` gives 300 + 350 = 650.
double weightValue(Typeface typeface, double weight)
{
    double fraction = clamp01(weight);
    switch (typeface) {
    case Typeface::adaptive:
    case Typeface::stencil: return 1 + 999 * fraction;
    case Typeface::newYork:
    case Typeface::slab: return 300 + 700 * fraction;
    case Typeface::rail: return 1 + 399 * fraction;
    case Typeface::mono: return 294.673 + 605.327 * fraction;
    }
    return 1 + 999 * fraction;
}

bool validSize(double size) { return size > 0 && std::isfinite(size); }

}  // namespace

ClockFont::MetricsKey ClockFont::MetricsKey::of(const ClockSettings& settings, double size)
{
    // Axes the typeface lacks become 0, so settings differing only there share a cache entry.
    return {settings.typeface, settings.weight, ClockSettings::supports(settings.typeface, FontAxis::width) ? settings.width : 0,
        ClockSettings::supports(settings.typeface, FontAxis::height) ? settings.height : 0, size};
}

void ClockFont::installFontSource(std::shared_ptr<FontSource> source, std::string collectionPath)
{
    FontState& fonts = state();
    fonts.source = std::move(source);
    fonts.collectionPath = std::move(collectionPath);
    fonts.families.reset();
    fonts.loads.clear();
    fonts.cache.clear();
    ++fonts.generation;
}

bool ClockFont::hasFontSource() { return state().source != nullptr; }

unsigned ClockFont::generation() { return state().generation; }

std::shared_ptr<Font> ClockFont::systemFont(FontSource::SystemFace which, double size, const std::map<std::uint32_t, double>& variations)
{
    FontState& fonts = state();
    if (!fonts.source || !validSize(size))
        return nullptr;
    auto face = fonts.source->systemFace(which);
    return face ? fonts.source->makeTextFont(*face, size, variations, {}) : nullptr;
}

std::string ClockFont::configuredCollectionPath()
{
    // The environment variable, when set, overrides the build-configured path.
    if (const char* path = std::getenv("MUREL_NUMERIC_FONT_COLLECTION"))
        return path;
    return build::numericFontCollection;
}

// Monospaced always counts as available through the system face; the others need a face that
// loads.
bool ClockFont::isAvailable(Typeface typeface) { return typeface == Typeface::mono || fontSource(typeface); }

namespace {

// Without its own face a typeface draws with the system font: its weight on the system's scale,
// its width axis if it has one, and no height axis (stretch() stands in for that).
std::map<std::uint32_t, double> fallbackVariations(const ClockSettings& settings)
{
    std::map<std::uint32_t, double> values;
    // Weight is on a 1 to 1000 scale, width on 30 to 100.
    values[fontTag("wght")] = 1 + 999 * clamp01(settings.weight);
    if (ClockSettings::supports(settings.typeface, FontAxis::width))
        values[fontTag("wdth")] = 30 + 70 * clamp01(settings.width);
    return values;
}

}  // namespace

std::map<std::uint32_t, double> ClockFont::variations(const ClockSettings& settings)
{
    Typeface typeface = settings.typeface;
    if (!fontSource(typeface))
        return fallbackVariations(settings);
    bool hasWidth = ClockSettings::supports(typeface, FontAxis::width);
    std::map<std::uint32_t, double> values;
    values[fontTag("wght")] = weightValue(typeface, settings.weight);
    if (hasWidth) {
        // E.g. width 0.5 gives 65 for `newYork` and 80 for the others.
        double narrowest = typeface == Typeface::newYork ? 30 : 60;
        values[fontTag("wdth")] = narrowest + (100 - narrowest) * clamp01(settings.width);
    }
    if (ClockSettings::supports(typeface, FontAxis::height))
        values[fontTag("HGHT")] = 100 + 400 * clamp01(settings.height);
    return values;
}

std::shared_ptr<Font> ClockFont::font(const ClockSettings& settings, double size)
{
    FontState& fonts = state();
    if (!fonts.source || !validSize(size))
        return nullptr;
    // Tries the typeface's own face first. Then comes the system face with fallback axes and
    // tabular figures ("tnum", keeping digit advances equal), then the plain system face.
    if (auto face = fontSource(settings.typeface))
        if (auto made = fonts.source->makeFont(*face, size, variations(settings), {}))
            return made;
    auto system = fonts.source->systemFace(FontSource::SystemFace::regular);
    if (!system)
        return nullptr;
    if (auto made = fonts.source->makeFont(*system, size, fallbackVariations(settings), {"tnum"}))
        return made;
    return fonts.source->makeFont(*system, size, {}, {});
}

double ClockFont::stretch(const ClockSettings& settings)
{
    if (fontSource(settings.typeface))
        return 1;
    if (ClockSettings::supports(settings.typeface, FontAxis::height))
        return 1 + 1.4 * settings.height;
    return 1;
}

Path ClockFont::linePath(const Font::Line& line)
{
    Path path;
    for (const Font::Glyph& glyph : line.glyphs)
        if (glyph.outline)
            path.append(*glyph.outline, Transform::translation(glyph.position.x, glyph.position.y));
    return path;
}

std::shared_ptr<const ClockFont::Metrics> ClockFont::metrics(const ClockSettings& settings, double size)
{
    FontState& fonts = state();
    MetricsKey key = MetricsKey::of(settings, size);
    if (auto found = fonts.cache.find(key); found != fonts.cache.end())
        return found->second;

    auto measured = std::make_shared<Metrics>();
    // Without a font the metrics stay empty with cell 0, which sends `timeOutline` and
    // `widestTime` to their fallbacks.
    if (auto made = font(settings, size)) {
        for (char character : measuredCharacters) {
            Font::Line line = made->typeset(std::string_view(&character, 1));
            measured->glyphs[character] = {linePath(line), line.typographicWidth};
        }
    }
    // The cell is the widest digit advance, so every digit fits one fixed-width cell.
    for (char digit : std::string_view("0123456789"))
        if (auto found = measured->glyphs.find(digit); found != measured->glyphs.end())
            measured->cell = std::max(measured->cell, found->second.advance);

    // Finds the highest top or lowest bottom of the listed digits' boxes, skipping missing or
    // empty glyphs. It returns 0 when none qualify.
    auto extreme = [&](std::string_view digits, bool highest) {
        std::optional<double> result;
        for (char digit : digits) {
            auto found = measured->glyphs.find(digit);
            if (found == measured->glyphs.end())
                continue;
            auto box = found->second.path.boundingBox();
            if (!box || box->width == 0 || box->height == 0)
                continue;
            double value = highest ? box->maxY() : box->minY();
            result = result ? (highest ? std::max(*result, value) : std::min(*result, value)) : value;
        }
        return result.value_or(0);
    };
    measured->top = extreme("1457", true);
    measured->bottom = extreme("1247", false);

    // At the limit the whole cache is dropped rather than one entry evicted. Earlier metrics stay
    // alive through shared pointers already handed out.
    if (fonts.cache.size() > metricsCacheLimit - 1)
        fonts.cache.clear();
    fonts.cache.emplace(key, measured);
    return measured;
}

size_t ClockFont::cachedMetricsCount() { return state().cache.size(); }

ClockFont::Outline ClockFont::timeOutline(std::string_view text, const ClockSettings& settings, double size)
{
    if (!validSize(size))
        return {};
    auto measured = metrics(settings, size);
    double stretchFactor = stretch(settings);
    // Every character needs measured glyphs; otherwise the whole text is typeset directly.
    bool measurable = std::all_of(text.begin(), text.end(), [&](char character) { return measured->glyphs.contains(character); });
    if (!(measured->cell > 0 && measured->top > measured->bottom && measurable)) {
        auto made = font(settings, size);
        return outline(text, made.get(), stretchFactor);
    }

    // E.g. at size 76 each gap narrows by 1 point.
    double tracking = size * -1.0 / 76.0;
    // Maps y to stretch times (top - y), so a glyph's top lands at 0 and its bottom at stretch
    // times (top - bottom), flipping the glyph outline vertically.
    Transform flip {1, 0, 0, -stretchFactor, 0, stretchFactor * measured->top};
    Outline result;
    double pen = 0;
    for (size_t index = 0; index < text.size(); ++index) {
        char character = text[index];
        const Metrics::Glyph& glyph = measured->glyphs.at(character);
        bool digit = character >= '0' && character <= '9';
        // With seconds shown, digits sit centred in fixed cells; e.g. cell 40 and advance 30 shift
        // the glyph by 5.
        double cellWidth = settings.showSeconds && digit ? measured->cell : glyph.advance;
        Transform placement = Transform::translation(pen + (cellWidth - glyph.advance) / 2, 0).then(flip);
        result.path.append(glyph.path, placement);
        // Shares the cached glyph, keeping its metrics alive.
        result.pieces.push_back({std::shared_ptr<const Path>(measured, &glyph.path), placement});
        pen += cellWidth;
        // No tracking follows the last character.
        if (index + 1 < text.size())
            pen += tracking;
    }
    result.size = {pen > 0 ? pen : 0, (measured->top - measured->bottom) * stretchFactor};
    return result;
}

ClockFont::Outline ClockFont::outline(std::string_view text, const Font* font, double stretch)
{
    if (!font)
        return {};
    Path path = linePath(font->typeset(text));
    auto box = path.boundingBox();
    if (!box || box->width == 0 || box->height == 0)
        return {};
    // Moves the box's top-left to the origin with y flipped and stretched; the size is rounded up.
    Transform map {1, 0, 0, -stretch, -box->minX(), stretch * box->maxY()};
    return {path.applying(map), {std::ceil(box->width), std::ceil(stretch * box->height)}};
}

Size ClockFont::widestTime(const ClockSettings& settings, double size)
{
    if (!validSize(size))
        return {};
    auto measured = metrics(settings, size);
    double stretchFactor = stretch(settings);
    auto colon = measured->glyphs.find(':');
    if (measured->cell > 0 && measured->bottom < measured->top && colon != measured->glyphs.end()) {
        double c = colon->second.advance;
        double tracking = size * -1.0 / 76.0;
        // Eight characters have seven gaps and five have four; e.g. "00:00" is 4 cells, 1 colon
        // and 4 trackings.
        double width = settings.showSeconds ? 6 * measured->cell + 2 * c + 7 * tracking : 4 * measured->cell + c + 4 * tracking;
        return {width, (measured->top - measured->bottom) * stretchFactor};
    }
    auto made = font(settings, size);
    return outline(settings.showSeconds ? "00:00:00" : "00:00", made.get(), stretchFactor).size;
}

ClockFont::Outline ClockFont::lineOutline(std::string_view text, const Font* font)
{
    if (!font)
        return {};
    Font::Line line = font->typeset(text);
    double capHeight = font->capHeight();
    // Flips y about the cap height, so cap tops land at 0.
    Transform map {1, 0, 0, -1, 0, capHeight};
    return {linePath(line).applying(map), {line.typographicWidth, capHeight}};
}

std::optional<Transform> OutlineShape::transformIn(const Rect& rect) const
{
    double scale = scaleIn(rect);
    // A zero scale means the shape cannot be placed.
    if (scale == 0)
        return std::nullopt;
    double offset = 0;
    switch (alignment) {
    case Alignment::leading: offset = 0; break;
    case Alignment::trailing: offset = rect.width - size.width * scale; break;
    case Alignment::center: offset = (rect.width - size.width * scale) / 2; break;
    }
    return Transform::scaling(scale, scale).then(Transform::translation(rect.minX() + offset, rect.minY()));
}

double OutlineShape::scaleIn(const Rect& rect) const
{
    if (!(size.width > 0 && size.height > 0))
        return 0;
    // Overflow widens the room on both sides; e.g. a 100 by 50 rect with overflow 10 fits a 120 by
    // 50 shape at scale 1.
    double scale = std::min((rect.width + 2 * overflow) / size.width, rect.height / size.height);
    // Infinite or non-positive scales count as unplaceable.
    return std::isfinite(scale) && scale > 0 ? scale : 0;
}

Path OutlineShape::pathIn(const Rect& rect) const
{
    auto transform = transformIn(rect);
    // An unplaceable shape gives an empty path.
    return transform ? path.applying(*transform) : Path {};
}

}  // namespace murel
