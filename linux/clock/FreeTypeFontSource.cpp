/*
 * Makes clock fonts on FreeType and HarfBuzz. A shared Library caches font file bytes, opened
 * faces keyed by file, index and axis setting, fallback lists, and system-face matches. makeFont
 * and makeTextFont both go through makeFreeTypeFont, which takes a ShapingFace from the cache and
 * wraps it in a FreeTypeFont; only text fonts get a fallback list. Typesetting splits the text
 * into runs by which face has each cluster, and opens fallback faces on first use. It then shapes
 * each run with HarfBuzz and turns each glyph into a path from FreeType's outline, scaled from
 * font units to the requested size.
 */
#include "linux/clock/FreeTypeFontSource.h"

#include "linux/clock/FallbackList.h"
#include "linux/clock/TextRuns.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace murel::Linux {

struct ShapingFace;

// One FreeType library per source; fonts keep it alive. Font files are mapped once and shared,
// and so is each face at one axis setting: outlines are taken at one pixel per font unit and
// scaled in doubles, so a face serves every size, and a new size parses nothing.
struct FreeTypeFontSource::Library {
    using Blob = std::shared_ptr<hb_blob_t>;
    using FaceKey = std::tuple<std::string, long, std::map<std::uint32_t, double>>;
    // When the cache reaches this count it is emptied whole before the next face is added. Fonts
    // already made keep their faces through their shared pointers.
    static constexpr std::size_t faceCacheLimit = 32;

    // Stays null if FT_Init_FreeType fails; face and facesInFile then return nothing.
    FT_Library library = nullptr;
    std::unordered_map<std::string, Blob> files;
    std::map<FaceKey, std::shared_ptr<const ShapingFace>> faces;
    std::map<std::pair<std::string, long>, std::shared_ptr<const FallbackList>> fallbacks;
    std::map<SystemFace, std::optional<FontFace>> systemFaces;

    Library() { FT_Init_FreeType(&library); }
    ~Library()
    {
        // Faces go first because each ShapingFace calls FT_Done_Face, which needs the FreeType
        // library still alive.
        faces.clear();
        if (library)
            FT_Done_FreeType(library);
    }

    // Bytes are read once per path and kept as long as the Library lives. A failed read is not
    // cached, so the next call tries again.
    Blob contents(const std::string& path)
    {
        if (auto found = files.find(path); found != files.end())
            return found->second;
        hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
        if (!blob)
            return nullptr;
        Blob shared(blob, hb_blob_destroy);
        files.emplace(path, shared);
        return shared;
    }

    std::shared_ptr<const ShapingFace> face(const FontFace& face, const std::map<std::uint32_t, double>& variations);

    // Keyed by file and index only, since the list depends on neither size nor axes. An empty list
    // from a failed lookup is cached too.
    std::shared_ptr<const FallbackList> fallbackList(const FontFace& face)
    {
        auto key = std::make_pair(face.file, face.index);
        if (auto found = fallbacks.find(key); found != fallbacks.end())
            return found->second;
        auto list = FallbackList::of(face);
        fallbacks.emplace(std::move(key), list);
        return list;
    }
};

namespace {

// Hinting and bitmaps are turned off so the shapes are the design outlines, because they are
// scaled freely instead of rendered at one pixel size.
constexpr FT_Int32 outlineLoadFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

// Outlines are decomposed at one pixel per font unit, then scaled to points in doubles.
struct OutlineSink {
    Path path;
    double scale;
    bool open = false;

    // FreeType gives 26.6 fixed-point values, hence the division by 64. At one pixel per font unit
    // that yields font units, and scale turns them into points. With 1000 units per em at size 20,
    // scale is 0.02, and x = 32000 (500 units) becomes 10.
    Point point(const FT_Vector* vector) const { return {vector->x / 64.0 * scale, vector->y / 64.0 * scale}; }

    static int moveTo(const FT_Vector* to, void* user)
    {
        auto* sink = static_cast<OutlineSink*>(user);
        // FreeType starts each contour with a move but never closes one, so the previous contour
        // is closed here and the last one in outline.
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

// Sets only the axes named in variations; every other axis keeps its default. A wanted value is
// clamped to the axis range and stored as 16.16 fixed point. For example, weight 1000 on a 100 to
// 900 axis becomes 900, stored as 58982400.
void applyVariations(FT_Library library, FT_Face face, const std::map<std::uint32_t, double>& variations)
{
    // A face without axes, or an empty request, keeps the font's default instance.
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
            double value = std::clamp(wanted->second, axis.minimum / 65536.0, axis.maximum / 65536.0);
            coordinates[index] = FT_Fixed(std::lround(value * 65536.0));
        }
    }
    FT_Set_Var_Design_Coordinates(face, master->num_axis, coordinates.data());
    FT_Done_MM_Var(library, master);
}

}  // namespace

// One face of a font file with its axes set, read at one pixel per font unit. Shared by every
// font made from it at any size; only the main thread uses it.
// Fonts hold the library, which drops its faces before FreeType itself.
struct ShapingFace {
    FreeTypeFontSource::Library::Blob bytes;
    FT_Face face = nullptr;
    hb_font_t* font = nullptr;
    FT_UShort unitsPerEm = 1000;

    ShapingFace(FT_Library library, FreeTypeFontSource::Library::Blob blob, FT_Face opened, const std::map<std::uint32_t, double>& variations)
        : bytes(std::move(blob)), face(opened)
    {
        // A zero units-per-em is replaced by 1000, so the scale size / unitsPerEm never divides by
        // zero.
        unitsPerEm = face->units_per_EM ? face->units_per_EM : 1000;
        // One pixel per font unit lets a single face serve every size; outline scales in doubles
        // afterwards.
        FT_Set_Pixel_Sizes(face, unitsPerEm, unitsPerEm);
        applyVariations(library, face, variations);

        // FreeType keeps a named-instance number in the upper 16 bits of face_index, while
        // HarfBuzz wants only the face's place in the file.
        hb_face_t* hbFace = hb_face_create(bytes.get(), unsigned(face->face_index & 0xFFFF));
        font = hb_font_create(hbFace);
        hb_face_destroy(hbFace);
        // Positions then come out in font units, and shape scales them by size / unitsPerEm.
        hb_font_set_scale(font, int(unitsPerEm), int(unitsPerEm));
        std::vector<hb_variation_t> settings;
        for (auto [tag, value] : variations)
            settings.push_back({hb_tag_t(tag), float(value)});
        // HarfBuzz gets the same axis values as FreeType, so the advances match the outlines
        // drawn.
        hb_font_set_variations(font, settings.data(), unsigned(settings.size()));
    }
    ~ShapingFace()
    {
        hb_font_destroy(font);
        FT_Done_Face(face);
    }
    ShapingFace(const ShapingFace&) = delete;
    ShapingFace& operator=(const ShapingFace&) = delete;

    bool has(std::span<const char32_t> characters) const
    {
        // Character index 0 means the face lacks the character. An empty span gives true.
        return std::all_of(characters.begin(), characters.end(), [&](char32_t character) { return FT_Get_Char_Index(face, character) != 0; });
    }

    // Outline in font units, y up, scaled by scale.
    std::optional<Path> outline(unsigned glyph, double scale) const
    {
        // A glyph that fails to load, or that is not an outline, such as a bitmap glyph, gets no
        // path.
        if (FT_Load_Glyph(face, glyph, outlineLoadFlags) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return std::nullopt;
        // An empty outline, such as a space, gets no path, but its advance still moves the pen.
        if (face->glyph->outline.n_points == 0)
            return std::nullopt;
        static const FT_Outline_Funcs functions = {
            OutlineSink::moveTo, OutlineSink::lineTo, OutlineSink::conicTo, OutlineSink::cubicTo, 0, 0};
        OutlineSink sink {{}, scale};
        if (FT_Outline_Decompose(&face->glyph->outline, &functions, &sink) != 0)
            return std::nullopt;
        if (sink.open)
            sink.path.close();
        return std::move(sink.path);
    }

    // Shapes one run with the whole text as context and appends its glyphs, moving the pen (in
    // points). HarfBuzz lays right-to-left glyphs out from the left, so the line stays in display
    // order.
    void shape(std::string_view text, const TextRun& run, const std::vector<hb_feature_t>& features, double size, Point& pen,
        Font::Line& line) const
    {
        hb_buffer_t* buffer = hb_buffer_create();
        // The whole text goes in, and the run's start and length, as byte offsets, select the
        // item. HarfBuzz sees the neighbouring characters as context but returns glyphs only for
        // the run.
        hb_buffer_add_utf8(buffer, text.data(), int(text.size()), unsigned(run.start), int(run.length));
        hb_buffer_set_direction(buffer, run.rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        // Guesses only the script and language; the direction set above is kept.
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, features.data(), unsigned(features.size()));
        unsigned count = 0;
        hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        // For example, size 24 at 2048 units per em gives a scale of about 0.0117, so an advance
        // of 1229 units moves the pen about 14.4 points.
        double scale = size / unitsPerEm;
        for (unsigned index = 0; index < count; ++index) {
            Font::Glyph glyph;
            glyph.position = {pen.x + positions[index].x_offset * scale, pen.y + positions[index].y_offset * scale};
            // The cluster is the byte offset in text of the characters this glyph came from.
            glyph.cluster = infos[index].cluster;
            // Glyph 0 is the face's box for a missing character: it is left without ink.
            if (infos[index].codepoint != 0)
                glyph.outline = outline(infos[index].codepoint, scale);
            line.glyphs.push_back(std::move(glyph));
            // The pen carries over between calls, so the next run starts where this one ended.
            pen.x += positions[index].x_advance * scale;
            pen.y += positions[index].y_advance * scale;
        }
        hb_buffer_destroy(buffer);
    }

    double capHeight(double size) const
    {
        hb_position_t height = 0;
        // The table's cap height is scaled to size: 700 units at size 20 with 1000 per em gives
        // 14.
        if (hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_CAP_HEIGHT, &height) && height > 0)
            return height * size / unitsPerEm;
        // Older fonts do not record it: the top of a capital H is the cap height.
        hb_codepoint_t glyph = 0;
        if (hb_font_get_nominal_glyph(font, 'H', &glyph))
            if (auto path = outline(glyph, size / unitsPerEm))
                if (auto box = path->boundingBox())
                    return box->maxY();
        // 0 when the font records no cap height and has no drawable H.
        return 0;
    }
};

namespace {

// The face reads straight from the blob's memory, so the blob must outlive it; ShapingFace keeps
// the blob in bytes for this.
FT_Face openFace(FreeTypeFontSource::Library& library, const FreeTypeFontSource::Library::Blob& bytes, long index)
{
    FT_Face face = nullptr;
    unsigned length = 0;
    const char* data = hb_blob_get_data(bytes.get(), &length);
    if (FT_New_Memory_Face(library.library, reinterpret_cast<const FT_Byte*>(data), FT_Long(length), index, &face) != 0)
        return nullptr;
    return face;
}

// One face at one size, its line in display order. A text font also draws, cluster by cluster, what its face lacks in the
// faces of the face's fallback list, opened as the text first needs them.
class FreeTypeFont final : public Font {
public:
    FreeTypeFont(std::shared_ptr<FreeTypeFontSource::Library> library, std::shared_ptr<const ShapingFace> face, double size,
        std::map<std::uint32_t, double> variations, const std::vector<std::string>& features,
        std::shared_ptr<const FallbackList> fallbacks)
        : library_(std::move(library)), size_(size), variations_(std::move(variations)), fallbacks_(std::move(fallbacks))
    {
        // Slot 0 is the font's own face, and slot i + 1 is fallback i. Fallback slots start empty,
        // and opened_ marks the ones already tried.
        faces_.push_back(std::move(face));
        if (fallbacks_)
            faces_.resize(fallbacks_->size() + 1);
        opened_.assign(faces_.size(), false);
        opened_[0] = true;
        for (const std::string& feature : features) {
            hb_feature_t parsed;
            // Feature strings that HarfBuzz cannot parse are dropped.
            if (hb_feature_from_string(feature.c_str(), int(feature.size()), &parsed))
                features_.push_back(parsed);
        }
    }

    Line typeset(std::string_view text) const override
    {
        Line line;
        Point pen;
        // Without fallbacks, the whole text is one run in the font's own face.
        std::vector<TextRun> runs = {{0, text.size(), 0}};
        if (fallbacks_)
            runs = splitIntoRuns(text, [this](std::span<const char32_t> characters) { return fontFor(characters); });
        // Runs are shaped in the order inDisplayOrder returns them, and the shared pen lays them
        // out one after another.
        for (const TextRun& run : inDisplayOrder(text, runs)) {
            const ShapingFace* face = faceAt(run.font);
            (face ? face : faces_[0].get())->shape(text, run, features_, size_, pen, line);
        }
        // The width is where the pen stopped after the last glyph.
        line.typographicWidth = pen.x;
        return line;
    }

    double capHeight() const override { return faces_[0]->capHeight(size_); }

private:
    // The line's own face when it has the whole cluster, else the first fallback that has it,
    // else the first that has at least its base character.
    std::size_t fontFor(std::span<const char32_t> characters) const
    {
        // For example, take e followed by a combining accent. If the own face lacks the accent and
        // a fallback has both, that fallback is chosen. If no face has both, the own face is
        // chosen when it has e. An empty cluster uses the own face.
        if (characters.empty() || faces_[0]->has(characters))
            return 0;
        if (auto index = fallbacks_->firstWith(characters))
            return *index + 1;
        auto base = characters.first(1);
        if (faces_[0]->has(base))
            return 0;
        if (auto index = fallbacks_->firstWith(base))
            return *index + 1;
        return 0;
    }

    const ShapingFace* faceAt(std::size_t index) const
    {
        // opened_ is set before the open, so a face that fails stays null and is not tried again.
        // Both vectors are mutable because typeset is const.
        if (!opened_[index]) {
            opened_[index] = true;
            // index - 1 maps the slot back to its place in the fallback list.
            faces_[index] = library_->face(fallbacks_->face(index - 1), variations_);
        }
        return faces_[index].get();
    }

    std::shared_ptr<FreeTypeFontSource::Library> library_;
    double size_;
    std::map<std::uint32_t, double> variations_;
    std::shared_ptr<const FallbackList> fallbacks_;
    mutable std::vector<std::shared_ptr<const ShapingFace>> faces_;
    mutable std::vector<bool> opened_;
    std::vector<hb_feature_t> features_;
};

std::optional<FontFace> matchFontconfig(const char* pattern)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { FcInit(); });
    // Parses a fontconfig name such as "system-ui:weight=medium" into a query pattern.
    FcPattern* query = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (!query)
        return std::nullopt;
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
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        // The index stays 0 when the match has none.
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        face = FontFace {reinterpret_cast<const char*>(file), index};
    }
    FcPatternDestroy(match);
    return face;
}

}  // namespace

std::shared_ptr<const ShapingFace> FreeTypeFontSource::Library::face(const FontFace& face, const std::map<std::uint32_t, double>& variations)
{
    // The key holds the whole axis map, so each distinct setting opens its own face.
    FaceKey key {face.file, face.index, variations};
    if (auto found = faces.find(key); found != faces.end())
        return found->second;
    auto bytes = contents(face.file);
    if (!bytes || !library)
        return nullptr;
    FT_Face opened = openFace(*this, bytes, face.index);
    if (!opened)
        return nullptr;
    // Live axis changes make a new setting at every step; fonts keep the faces they use.
    if (faces.size() >= faceCacheLimit)
        faces.clear();
    // The ShapingFace takes over the opened face and frees it in its destructor.
    auto made = std::make_shared<const ShapingFace>(library, std::move(bytes), opened, variations);
    faces.emplace(std::move(key), made);
    return made;
}

FreeTypeFontSource::FreeTypeFontSource() : library_(std::make_shared<Library>()) {}
FreeTypeFontSource::~FreeTypeFontSource() = default;

std::vector<FontSource::Entry> FreeTypeFontSource::facesInFile(const std::string& path)
{
    std::vector<Entry> entries;
    auto bytes = library_->contents(path);
    if (!bytes || !library_->library)
        return entries;
    // Face 0 is opened only to read how many faces the file holds.
    FT_Face first = openFace(*library_, bytes, 0);
    if (!first)
        return entries;
    long count = first->num_faces;
    FT_Done_Face(first);
    for (long index = 0; index < count; ++index) {
        FT_Face face = openFace(*library_, bytes, index);
        // Faces that fail to open are skipped, so there can be fewer entries than num_faces.
        if (!face)
            continue;
        Entry entry {std::nullopt, {path, index}};
        // family stays empty when FreeType finds no family name.
        if (face->family_name)
            entry.family = face->family_name;
        entries.push_back(std::move(entry));
        FT_Done_Face(face);
    }
    return entries;
}

std::optional<FontFace> FreeTypeFontSource::systemFace(SystemFace which)
{
    // A match reads the whole configuration; the answer holds for the process, as the
    // numeric family table does.
    if (auto found = library_->systemFaces.find(which); found != library_->systemFaces.end())
        return found->second;
    // An empty answer is cached too, so a failed match is not repeated.
    auto face = matchSystemFace(which);
    library_->systemFaces.emplace(which, face);
    return face;
}

std::optional<FontFace> FreeTypeFontSource::matchSystemFace(SystemFace which)
{
    switch (which) {
    // The regular and medium faces try system-ui first, then the generic sans-serif family.
    case SystemFace::regular:
        if (auto face = matchFontconfig("system-ui"))
            return face;
        return matchFontconfig("sans-serif");
    case SystemFace::medium:
        if (auto face = matchFontconfig("system-ui:weight=medium"))
            return face;
        return matchFontconfig("sans-serif:weight=medium");
    case SystemFace::monospaced: return matchFontconfig("monospace");
    }
    // Reached only for a value outside the enum's cases.
    return std::nullopt;
}

namespace {

// Whether a font falls back to other faces for characters its own face lacks.
enum class Fallback : bool { none, systemFaces };

std::shared_ptr<Font> makeFreeTypeFont(const std::shared_ptr<FreeTypeFontSource::Library>& library, const FontFace& face, double size,
    const std::map<std::uint32_t, double>& variations, const std::vector<std::string>& features, Fallback fallback)
{
    // Zero, negative, NaN and infinite sizes give no font.
    if (!(size > 0 && std::isfinite(size)))
        return nullptr;
    auto shaping = library->face(face, variations);
    if (!shaping)
        return nullptr;
    // Only text fonts get a fallback list. The list comes from the cache, keyed by the face's file
    // and index.
    return std::make_shared<FreeTypeFont>(
        library, std::move(shaping), size, variations, features, fallback == Fallback::systemFaces ? library->fallbackList(face) : nullptr);
}

}  // namespace

std::shared_ptr<Font> FreeTypeFontSource::makeFont(
    const FontFace& face, double size, const std::map<std::uint32_t, double>& variations, const std::vector<std::string>& features)
{
    return makeFreeTypeFont(library_, face, size, variations, features, Fallback::none);
}

std::shared_ptr<Font> FreeTypeFontSource::makeTextFont(
    const FontFace& face, double size, const std::map<std::uint32_t, double>& variations, const std::vector<std::string>& features)
{
    return makeFreeTypeFont(library_, face, size, variations, features, Fallback::systemFaces);
}

}  // namespace murel::Linux
