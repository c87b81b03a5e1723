#pragma once

#include "platform/FontSource.h"

#include <cctype>
#include <map>
#include <set>

namespace murel::testing {

// Fonts whose glyphs are rectangles, designed at one point per em unit and scaled by size.
class FakeFontSource final : public FontSource {
public:
    struct GlyphDesign {
        double advance = 0;
        Rect ink;  // y up; an empty rectangle makes a blank glyph
    };
    struct Design {
        std::map<char, GlyphDesign> glyphs;
        double capHeight = 0.7;
        double unknownAdvance = 0.25;  // characters without a design are blanks this wide
    };
    struct MadeFont {
        FontFace face;
        double size;
        std::map<std::uint32_t, double> variations;
        std::vector<std::string> features;
        bool text = false;  // made by makeTextFont
    };

    // Digits 0.6 wide ("1" 0.5), the colon 0.3, letters 0.55; "5" reaches highest, "7" lowest.
    static Design standardDesign();

    std::map<std::string, std::vector<Entry>> files;
    std::map<SystemFace, FontFace> systemFaces = {
        {SystemFace::regular, {"/system/regular.ttf", 0}},
        {SystemFace::medium, {"/system/medium.ttf", 0}},
        {SystemFace::monospaced, {"/system/mono.ttf", 0}},
    };
    std::map<std::string, Design> designs;  // by file; others use standardDesign()
    std::set<std::string> unloadableFiles;
    std::vector<MadeFont> made;
    int fileReads = 0;

    std::vector<Entry> facesInFile(const std::string& path) override;
    std::optional<FontFace> systemFace(SystemFace which) override;
    std::shared_ptr<Font> makeFont(const FontFace& face, double size, const std::map<std::uint32_t, double>& variations,
        const std::vector<std::string>& features) override;
    std::shared_ptr<Font> makeTextFont(const FontFace& face, double size, const std::map<std::uint32_t, double>& variations,
        const std::vector<std::string>& features) override;

private:
    std::shared_ptr<Font> make(const FontFace& face, double size, const std::map<std::uint32_t, double>& variations,
        const std::vector<std::string>& features, bool text);
};

}  // namespace murel::testing
