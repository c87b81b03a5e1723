#pragma once

#include "clock/ClockSettings.h"
#include "platform/FontSource.h"
#include "support/Geometry.h"
#include "support/Path.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace murel {

// The clock's typefaces: fonts with the settings' variation axes, digit metrics cached per font
// and size, and outlines of times and text with their top edge at y = 0 (y grows downwards).
// Main thread only.
class ClockFont {
public:
    ClockFont() = delete;

    // A text's outline and the size of its box.
    struct Outline {
        Path path;
        Size size;
        // The same outline as shared glyph shapes at their places, when it is made of them.
        std::vector<PlacedPath> pieces {};
        bool operator==(const Outline&) const = default;
    };

    // One measured font at one size: the ten digits and the colon.
    struct Metrics {
        struct Glyph {
            Path path;  // y up, baseline at 0
            double advance = 0;
        };
        std::map<char, Glyph> glyphs;
        double cell = 0;    // the widest digit advance
        double top = 0;     // highest point of 1, 4, 5 and 7
        double bottom = 0;  // lowest point of 1, 2, 4 and 7
    };

    // Settings that differ only in an axis their typeface lacks share one key.
    struct MetricsKey {
        ClockSettings::Typeface typeface;
        double weight;
        double width;
        double height;
        double size;

        static MetricsKey of(const ClockSettings& settings, double size);
        bool operator==(const MetricsKey&) const = default;
    };

    static constexpr std::string_view measuredCharacters = "0123456789:";
    static constexpr size_t metricsCacheLimit = 32;

    // Where fonts come from, and the numeric font collection file (may be empty). Installing
    // forgets the family table and the metrics cache; programs install once.
    static void installFontSource(std::shared_ptr<FontSource> source, std::string collectionPath);
    static bool hasFontSource();
    // Changes at every install, so caches built on fonts can tell theirs are stale.
    static unsigned generation();
    // The system font (or its medium or monospaced face) at a size, with the given axes, for
    // text: characters in scripts it lacks are drawn in the system's fallback faces.
    static std::shared_ptr<Font> systemFont(FontSource::SystemFace face, double size, const std::map<std::uint32_t, double>& variations = {});
    // The build's collection path, or the MUREL_NUMERIC_FONT_COLLECTION environment variable.
    static std::string configuredCollectionPath();

    static bool isAvailable(ClockSettings::Typeface typeface);
    // The variation values written into the font: the collection's axes when the typeface's
    // family is present, otherwise those of the system-font fallback.
    static std::map<std::uint32_t, double> variations(const ClockSettings& settings);
    static std::shared_ptr<Font> font(const ClockSettings& settings, double size);
    // Vertical stretch that stands in for a height axis the fallback font lacks.
    static double stretch(const ClockSettings& settings);

    static std::shared_ptr<const Metrics> metrics(const ClockSettings& settings, double size);
    static size_t cachedMetricsCount();

    // A time on digit cells; falls back to outline() for other characters.
    static Outline timeOutline(std::string_view text, const ClockSettings& settings, double size);
    // Any text, tight to its ink.
    static Outline outline(std::string_view text, const Font* font, double stretch);
    // "00:00" or "00:00:00" with every digit on the full cell.
    static Size widestTime(const ClockSettings& settings, double size);
    // A line on its typographic box: the line's width and the font's cap height.
    static Outline lineOutline(std::string_view text, const Font* font);

    // Glyph outlines of a typeset line, each at its position (y up).
    static Path linePath(const Font::Line& line);
};

// Draws an outline scaled into a frame, letting it stick out sideways by up to overflow.
struct OutlineShape {
    enum class Alignment { leading, center, trailing };

    Path path;
    Size size;
    Alignment alignment = Alignment::center;
    double overflow = 0;

    Path pathIn(const Rect& rect) const;
    // The map pathIn applies; absent when the shape draws nothing.
    std::optional<Transform> transformIn(const Rect& rect) const;
    // The scale pathIn applies; 0 when the shape draws nothing.
    double scaleIn(const Rect& rect) const;
};

}  // namespace murel
