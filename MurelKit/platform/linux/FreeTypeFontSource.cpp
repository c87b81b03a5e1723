/*
 * Loads font files through FreeType and shapes text with HarfBuzz, finding system faces through
 * fontconfig. FreeTypeFontSource owns one shared Library, which caches each file's bytes by path.
 * makeFont opens a memory face on those bytes and hands the face, the bytes and the library to a
 * FreeTypeFont, so all three live as long as the font does. That font sizes its FreeType face and
 * its HarfBuzz font at one pixel per font unit. typeset then shapes in font units, turns each
 * glyph into a Path through OutlineSink, and scales positions to points by size over units per em.
 */
#include "platform/linux/FreeTypeFontSource.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unordered_map>

namespace murel::Linux {

// One FreeType library per source; fonts keep it alive. File contents are read once and
// shared, so a new size or axis setting parses the face from memory.
struct FreeTypeFontSource::Library {
    FT_Library library = nullptr;
    std::unordered_map<std::string, std::shared_ptr<const std::string>> files;

    // If FT_Init_FreeType fails, library stays null; facesInFile and makeFont check for that and
    // return nothing.
    Library() { FT_Init_FreeType(&library); }
    ~Library()
    {
        if (library)
            FT_Done_FreeType(library);
    }

    // Each path is read from disk only once and then kept for the source's lifetime. A file that
    // cannot be opened is not cached, so a later call tries to read it again.
    std::shared_ptr<const std::string> contents(const std::string& path)
    {
        if (auto found = files.find(path); found != files.end())
            return found->second;
        std::ifstream stream(path, std::ios::binary);
        if (!stream)
            return nullptr;
        auto bytes = std::make_shared<const std::string>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        files.emplace(path, bytes);
        return bytes;
    }
};

namespace {

// No hinting, so outlines keep their design shape at any size; no bitmaps, so only outline glyphs
// load.
constexpr FT_Int32 outlineLoadFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

// Outlines are decomposed at one pixel per font unit, then scaled to points in doubles.
struct OutlineSink {
    Path path;
    double scale;
    bool open = false;

    // FreeType reports 26.6 fixed point, so dividing by 64 gives pixels, which here equal font
    // units. For example, with 2048 units per em at size 24, an x of 65536 is 1024 units, and 1024
    // × 24/2048 gives 12 points.
    Point point(const FT_Vector* vector) const { return {vector->x / 64.0 * scale, vector->y / 64.0 * scale}; }

    static int moveTo(const FT_Vector* to, void* user)
    {
        auto* sink = static_cast<OutlineSink*>(user);
        // FreeType has no close callback, so each new contour closes the one before it.
        if (sink->open)
            sink->path.close();
        sink->path.moveTo(sink->point(to));
        sink->open = true;
        return 0;
    }
    static int lineTo(const FT_Vector* to, void* user)
    {
        auto* sink = static_cast<OutlineSink*>(user);
        sink->path.lineTo(sink->point(to));
        return 0;
    }
    static int conicTo(const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto* sink = static_cast<OutlineSink*>(user);
        sink->path.quadTo(sink->point(control), sink->point(to));
        return 0;
    }
    static int cubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
    {
        auto* sink = static_cast<OutlineSink*>(user);
        sink->path.cubicTo(sink->point(control1), sink->point(control2), sink->point(to));
        return 0;
    }
};

void applyVariations(FT_Library library, FT_Face face, const std::map<std::uint32_t, double>& variations)
{
    if (!(face->face_flags & FT_FACE_FLAG_MULTIPLE_MASTERS) || variations.empty())
        return;
    FT_MM_Var* master = nullptr;
    if (FT_Get_MM_Var(face, &master) != 0)
        return;
    std::vector<FT_Fixed> coordinates(master->num_axis);
    for (FT_UInt index = 0; index < master->num_axis; ++index) {
        const FT_Var_Axis& axis = master->axis[index];
        coordinates[index] = axis.def;
        if (auto wanted = variations.find(std::uint32_t(axis.tag)); wanted != variations.end()) {
            // Axis limits are 16.16 fixed. A wanted weight of 950 on a 100–900 axis is clamped to
            // 900 and stored as 900 × 65536. Axes not named in variations keep their default.
            double value = std::clamp(wanted->second, axis.minimum / 65536.0, axis.maximum / 65536.0);
            coordinates[index] = FT_Fixed(std::lround(value * 65536.0));
        }
    }
    FT_Set_Var_Design_Coordinates(face, master->num_axis, coordinates.data());
    FT_Done_MM_Var(library, master);
}

class FreeTypeFont final : public Font {
public:
    FreeTypeFont(std::shared_ptr<FreeTypeFontSource::Library> library, std::shared_ptr<const std::string> bytes, FT_Face face,
        double size, const std::map<std::uint32_t, double>& variations, const std::vector<std::string>& features)
        : library_(std::move(library)), bytes_(std::move(bytes)), face_(face), size_(size)
    {
        // A face that reports 0 units per em is treated as having 1000, which keeps the scale
        // divisions finite.
        unitsPerEm_ = face_->units_per_EM ? face_->units_per_EM : 1000;
        // Setting the pixel size to the em makes FreeType return outlines in font units, which
        // outline then scales itself.
        FT_Set_Pixel_Sizes(face_, unitsPerEm_, unitsPerEm_);
        applyVariations(library_->library, face_, variations);

        // The blob reads the shared bytes in place, in read-only mode; bytes_ keeps them alive as
        // long as font_. The mask keeps FreeType's face number and drops its named-instance bits.
        hb_blob_t* blob = hb_blob_create(bytes_->data(), unsigned(bytes_->size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        hb_face_t* hbFace = hb_face_create(blob, unsigned(face_->face_index & 0xFFFF));
        hb_blob_destroy(blob);
        font_ = hb_font_create(hbFace);
        hb_face_destroy(hbFace);
        // Scale is set in font units, so HarfBuzz offsets and advances come out in units, like the
        // outlines.
        hb_font_set_scale(font_, int(unitsPerEm_), int(unitsPerEm_));
        std::vector<hb_variation_t> settings;
        for (auto [tag, value] : variations)
            settings.push_back({hb_tag_t(tag), float(value)});
        // HarfBuzz gets the same axis values that applyVariations gave FreeType, so advances match
        // the drawn outlines.
        hb_font_set_variations(font_, settings.data(), unsigned(settings.size()));
        for (const std::string& feature : features) {
            hb_feature_t parsed;
            // A feature string that does not parse is left out without notice.
            if (hb_feature_from_string(feature.c_str(), int(feature.size()), &parsed))
                features_.push_back(parsed);
        }
    }

    ~FreeTypeFont() override
    {
        hb_font_destroy(font_);
        FT_Done_Face(face_);
    }

    Line typeset(std::string_view text) const override
    {
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf8(buffer, text.data(), int(text.size()), 0, int(text.size()));
        // Direction, script and language are guessed from the text itself.
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font_, buffer, features_.data(), unsigned(features_.size()));
        unsigned count = 0;
        hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        // The pen adds up advances in font units and is scaled only when a glyph is placed. With
        // 2000 units per em at size 20 and advances of 1000 and 1200, the second glyph sits at x =
        // 10 and the line is 22 wide.
        double scale = size_ / unitsPerEm_;
        Line line;
        double penX = 0, penY = 0;
        for (unsigned index = 0; index < count; ++index) {
            Glyph glyph;
            glyph.position = {(penX + positions[index].x_offset) * scale, (penY + positions[index].y_offset) * scale};
            // Glyph 0 is the missing-glyph slot; it keeps its place and advance but gets no
            // outline.
            if (infos[index].codepoint != 0)
                glyph.outline = outline(infos[index].codepoint);
            line.glyphs.push_back(std::move(glyph));
            penX += positions[index].x_advance;
            penY += positions[index].y_advance;
        }
        line.typographicWidth = penX * scale;
        hb_buffer_destroy(buffer);
        return line;
    }

    double capHeight() const override
    {
        hb_position_t height = 0;
        // Uses the cap height the font records, scaled from units to points.
        if (hb_ot_metrics_get_position(font_, HB_OT_METRICS_TAG_CAP_HEIGHT, &height) && height > 0)
            return height * size_ / unitsPerEm_;
        // Older fonts do not record it: the top of a capital H is the cap height.
        hb_codepoint_t glyph = 0;
        if (hb_font_get_nominal_glyph(font_, 'H', &glyph))
            if (auto path = outline(glyph))
                if (auto box = path->boundingBox())
                    return box->maxY();
        // 0 when the font neither records a cap height nor has an H with an outline.
        return 0;
    }

private:
    std::optional<Path> outline(unsigned glyph) const
    {
        if (FT_Load_Glyph(face_, glyph, outlineLoadFlags) != 0 || face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return std::nullopt;
        // Blank glyphs such as a space have no points and give no path.
        if (face_->glyph->outline.n_points == 0)
            return std::nullopt;
        // The shift and delta of 0 pass coordinates through unchanged.
        static const FT_Outline_Funcs functions = {
            OutlineSink::moveTo, OutlineSink::lineTo, OutlineSink::conicTo, OutlineSink::cubicTo, 0, 0};
        OutlineSink sink {{}, size_ / unitsPerEm_};
        if (FT_Outline_Decompose(&face_->glyph->outline, &functions, &sink) != 0)
            return std::nullopt;
        // Closes the last contour, which no following moveTo closed.
        if (sink.open)
            sink.path.close();
        return std::move(sink.path);
    }

    // Held so the FT_Library outlives face_, and bytes_ so the memory face's data stays valid.
    std::shared_ptr<FreeTypeFontSource::Library> library_;
    std::shared_ptr<const std::string> bytes_;
    FT_Face face_;
    double size_;
    FT_UShort unitsPerEm_ = 1000;
    hb_font_t* font_ = nullptr;
    std::vector<hb_feature_t> features_;
};

// A memory face reads straight from bytes, so the caller must keep bytes alive while the face is
// open.
FT_Face openFace(FreeTypeFontSource::Library& library, const std::shared_ptr<const std::string>& bytes, long index)
{
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library.library, reinterpret_cast<const FT_Byte*>(bytes->data()), FT_Long(bytes->size()), index, &face) != 0)
        return nullptr;
    return face;
}

std::optional<FontFace> matchFontconfig(const char* pattern)
{
    static std::once_flag initialised;
    // fontconfig is initialised once per process, on the first match.
    std::call_once(initialised, [] { FcInit(); });
    FcPattern* query = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (!query)
        return std::nullopt;
    // The configuration's substitutions and then the defaults fill in the query before matching,
    // as fontconfig requires.
    FcConfigSubstitute(nullptr, query, FcMatchPattern);
    FcDefaultSubstitute(query);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, query, &result);
    FcPatternDestroy(query);
    if (!match)
        return std::nullopt;
    std::optional<FontFace> face;
    FcChar8* file = nullptr;
    int index = 0;
    // A match without a file gives no face; a missing index stays 0. The file string is read
    // before match is destroyed.
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        face = FontFace {reinterpret_cast<const char*>(file), index};
    }
    FcPatternDestroy(match);
    return face;
}

}  // namespace

FreeTypeFontSource::FreeTypeFontSource() : library_(std::make_shared<Library>()) {}
FreeTypeFontSource::~FreeTypeFontSource() = default;

std::vector<FontSource::Entry> FreeTypeFontSource::facesInFile(const std::string& path)
{
    std::vector<Entry> entries;
    auto bytes = library_->contents(path);
    if (!bytes || !library_->library)
        return entries;
    // Face 0 is opened only to learn how many faces the file holds.
    FT_Face first = openFace(*library_, bytes, 0);
    if (!first)
        return entries;
    long count = first->num_faces;
    FT_Done_Face(first);
    for (long index = 0; index < count; ++index) {
        FT_Face face = openFace(*library_, bytes, index);
        // A face that fails to open is skipped, so entry indices can have gaps.
        if (!face)
            continue;
        Entry entry {std::nullopt, {path, index}};
        if (face->family_name)
            entry.family = face->family_name;
        entries.push_back(std::move(entry));
        FT_Done_Face(face);
    }
    return entries;
}

std::optional<FontFace> FreeTypeFontSource::systemFace(SystemFace which)
{
    switch (which) {
    case SystemFace::regular:
        // system-ui is preferred, with sans-serif used when it gives no face.
        if (auto face = matchFontconfig("system-ui"))
            return face;
        return matchFontconfig("sans-serif");
    case SystemFace::medium:
        if (auto face = matchFontconfig("system-ui:weight=medium"))
            return face;
        return matchFontconfig("sans-serif:weight=medium");
    case SystemFace::monospaced: return matchFontconfig("monospace");
    }
    // Reached only for a value outside the listed cases.
    return std::nullopt;
}

std::shared_ptr<Font> FreeTypeFontSource::makeFont(
    const FontFace& face, double size, const std::map<std::uint32_t, double>& variations, const std::vector<std::string>& features)
{
    // The negated comparison also rejects NaN; infinite sizes are rejected as well.
    if (!library_->library || !(size > 0) || !std::isfinite(size))
        return nullptr;
    auto bytes = library_->contents(face.file);
    if (!bytes)
        return nullptr;
    FT_Face opened = openFace(*library_, bytes, face.index);
    if (!opened)
        return nullptr;
    return std::make_shared<FreeTypeFont>(library_, std::move(bytes), opened, size, variations, features);
}

}  // namespace murel::Linux
