#pragma once

#include "support/Geometry.h"
#include "support/Path.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murel {

// One face inside a font file (a collection holds several).
struct FontFace {
    std::string file;
    long index = 0;

    bool operator==(const FontFace&) const = default;
};

// One font at one size, with its variation axes and features set.
class Font {
public:
    struct Glyph {
        std::optional<Path> outline;  // y up, baseline at 0, in points; absent for blanks
        Point position;               // where the glyph's origin sits on the line
        std::size_t cluster = 0;      // byte offset in the text of the first character it draws
    };
    struct Line {
        std::vector<Glyph> glyphs;
        double typographicWidth = 0;
    };

    virtual ~Font() = default;
    // Shapes the text as one line (UTF-8).
    virtual Line typeset(std::string_view text) const = 0;
    virtual double capHeight() const = 0;
};

// The machine's fonts: the faces in a file, the system's own faces, and fonts made from them.
class FontSource {
public:
    enum class SystemFace { regular, medium, monospaced };
    struct Entry {
        std::optional<std::string> family;  // absent when the face names none
        FontFace face;
    };

    virtual ~FontSource() = default;
    // Every face of a font file in file order; empty when the file cannot be read.
    virtual std::vector<Entry> facesInFile(const std::string& path) = 0;
    virtual std::optional<FontFace> systemFace(SystemFace which) = 0;
    // variations: axis tag (four letters, big-endian) to value; axes the face lacks are ignored.
    // features: OpenType feature tags such as "tnum". Null when the face cannot be loaded.
    virtual std::shared_ptr<Font> makeFont(const FontFace& face, double size, const std::map<std::uint32_t, double>& variations,
        const std::vector<std::string>& features) = 0;
    // The same font for text in any script: characters the face lacks are drawn, a whole
    // grapheme cluster at a time, in the first face of the system's fallback list for this face
    // that has them, at the same size and axes. Null when the face itself cannot be loaded.
    virtual std::shared_ptr<Font> makeTextFont(const FontFace& face, double size, const std::map<std::uint32_t, double>& variations,
        const std::vector<std::string>& features) = 0;
};

constexpr std::uint32_t fontTag(const char (&letters)[5])
{
    return (std::uint32_t(std::uint8_t(letters[0])) << 24) | (std::uint32_t(std::uint8_t(letters[1])) << 16)
        | (std::uint32_t(std::uint8_t(letters[2])) << 8) | std::uint32_t(std::uint8_t(letters[3]));
}

}  // namespace murel
