/*
 * Makes fonts from per-file designs: each character advances by its design width times the size,
 * and a character with ink gets a rectangular outline scaled by the size. The source records every
 * font request and file read for tests, gives null for files marked unloadable, and falls back to
 * the standard design for a file with no design of its own.
 */
#include "fakes/FakeFontSource.h"

namespace murel::testing {

namespace {

class FakeFont final : public Font {
public:
    FakeFont(FakeFontSource::Design design, double size) : design_(std::move(design)), size_(size) {}

    // Works byte by byte: each glyph's cluster is its byte index and it sits at the pen on the
    // baseline. At size 10 with the standard design, "1:" puts '1' at 0 and ':' at 5, for a width
    // of 5 + 3 = 8.
    Line typeset(std::string_view text) const override
    {
        Line line;
        double pen = 0;
        for (size_t index = 0; index < text.size(); ++index) {
            char character = text[index];
            Glyph glyph;
            glyph.position = {pen, 0};
            glyph.cluster = index;
            // A character with no glyph still advances by unknownAdvance but gets no outline.
            double advance = design_.unknownAdvance;
            if (auto found = design_.glyphs.find(character); found != design_.glyphs.end()) {
                advance = found->second.advance;
                Rect ink = found->second.ink;
                // Ink with zero or negative width or height leaves the glyph without an outline.
                if (ink.width > 0 && ink.height > 0) {
                    Path path;
                    path.moveTo({ink.x * size_, ink.y * size_});
                    path.lineTo({ink.maxX() * size_, ink.y * size_});
                    path.lineTo({ink.maxX() * size_, ink.maxY() * size_});
                    path.lineTo({ink.x * size_, ink.maxY() * size_});
                    path.close();
                    glyph.outline = path;
                }
            }
            line.glyphs.push_back(glyph);
            pen += advance * size_;
        }
        line.typographicWidth = pen;
        return line;
    }

    double capHeight() const override { return design_.capHeight * size_; }

private:
    FakeFontSource::Design design_;
    double size_;
};

}  // namespace

FakeFontSource::Design FakeFontSource::standardDesign()
{
    Design design;
    // All digits share one shape first; the lines after override '1', '5' and '7'.
    for (char digit = '0'; digit <= '9'; ++digit)
        design.glyphs[digit] = {0.6, {0.05, 0, 0.5, 0.7}};
    design.glyphs['1'] = {0.5, {0.1, 0, 0.3, 0.7}};
    design.glyphs['5'] = {0.6, {0.05, 0, 0.5, 0.72}};
    design.glyphs['7'] = {0.6, {0.05, -0.02, 0.5, 0.72}};
    design.glyphs[':'] = {0.3, {0.1, 0.1, 0.1, 0.4}};
    // The ASCII range from 'A' to 'z' also holds the punctuation between the two cases; isalpha
    // keeps only the letters.
    for (char letter = 'A'; letter <= 'z'; ++letter)
        if (std::isalpha(static_cast<unsigned char>(letter)))
            design.glyphs[letter] = {0.55, {0.05, 0, 0.45, 0.7}};
    design.glyphs[','] = {0.25, {0.05, -0.15, 0.1, 0.25}};
    return design;
}

// Each call is counted, found or not; an unknown path gives no faces.
std::vector<FontSource::Entry> FakeFontSource::facesInFile(const std::string& path)
{
    ++fileReads;
    if (auto found = files.find(path); found != files.end())
        return found->second;
    return {};
}

std::optional<FontFace> FakeFontSource::systemFace(SystemFace which)
{
    if (auto found = systemFaces.find(which); found != systemFaces.end())
        return found->second;
    return std::nullopt;
}

std::shared_ptr<Font> FakeFontSource::makeFont(
    const FontFace& face, double size, const std::map<std::uint32_t, double>& variations, const std::vector<std::string>& features)
{
    return make(face, size, variations, features, false);
}

std::shared_ptr<Font> FakeFontSource::makeTextFont(
    const FontFace& face, double size, const std::map<std::uint32_t, double>& variations, const std::vector<std::string>& features)
{
    return make(face, size, variations, features, true);
}

// The request is recorded before the unloadable check, so refused loads also appear in made; the
// last flag tells makeTextFont calls from makeFont calls.
std::shared_ptr<Font> FakeFontSource::make(
    const FontFace& face, double size, const std::map<std::uint32_t, double>& variations, const std::vector<std::string>& features, bool text)
{
    made.push_back({face, size, variations, features, text});
    if (unloadableFiles.contains(face.file))
        return nullptr;
    auto design = designs.find(face.file);
    // The design is copied into the font, so changing designs later leaves fonts already made as
    // they were.
    return std::make_shared<FakeFont>(design != designs.end() ? design->second : standardDesign(), size);
}

}  // namespace murel::testing
