// One clock tick on a 3840 x 2160 screen: the time's outline assembled from the metrics cache
// and drawn with cairo, next to cairo drawing the same string at the same size with its own
// text calls on a FreeType face (the bare baseline). Each iteration is a new minute: the time
// alternates between two strings. Compare the rows of one run.
#include "clock/ClockFace.h"
#include "clock/ClockFont.h"
#include "clock/ClockLayout.h"
#include "linux/clock/CairoClockRenderer.h"
#include "linux/clock/FreeTypeFontSource.h"

#include <benchmark/benchmark.h>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>

namespace murel {
namespace {

constexpr const char* timeTexts[] = {"12:34", "12:35"};

struct Scene {
    ClockSettings settings;
    double digitSize = 0;
    cairo_surface_t* surface = nullptr;
    cairo_t* context = nullptr;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    cairo_font_face_t* cairoFace = nullptr;
    Linux::CairoClockRenderer::GlyphMasks masks;

    Scene()
    {
        auto fonts = std::make_shared<Linux::FreeTypeFontSource>();
        ClockFont::installFontSource(fonts, "");
        const Size screen {3840, 2160};
        double scale = ClockLayout::screenScale(screen.height);
        settings = ClockLayout::fitted(ClockSettings {}, ClockLayout::referenceScreen(screen));
        digitSize = ClockLayout::digitSize(settings) * scale;
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2400, 800);
        context = cairo_create(surface);

        // The same face the clock falls back to, for cairo's own text drawing.
        auto system = fonts->systemFace(FontSource::SystemFace::regular);
        FT_Init_FreeType(&library);
        FT_New_Face(library, system->file.c_str(), system->index, &face);
        cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    }
    ~Scene()
    {
        cairo_font_face_destroy(cairoFace);
        cairo_destroy(context);
        cairo_surface_destroy(surface);
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        ClockFont::installFontSource(nullptr, "");
    }

    // The clock's way: the outline from the metrics cache, its glyphs from kept masks.
    void drawTime(const char* text, double size, bool withMasks = true)
    {
        auto outline = ClockFont::timeOutline(text, settings, size);
        ClockScene::Fill fill {outline.path, {0.55, 0.9, 1}, 1, outline.pieces};
        cairo_save(context);
        cairo_translate(context, 100, 100);
        if (!withMasks || !masks.fill(context, fill)) {
            Linux::CairoClockRenderer::appendPath(context, outline.path);
            cairo_set_source_rgb(context, 0.55, 0.9, 1);
            cairo_fill(context);
        }
        cairo_restore(context);
    }

    void showText(const char* text, double size)
    {
        cairo_set_font_face(context, cairoFace);
        cairo_set_font_size(context, size);
        cairo_move_to(context, 100, 100 + size);
        cairo_set_source_rgb(context, 0.55, 0.9, 1);
        cairo_show_text(context, text);
    }
};

Scene& scene()
{
    static Scene shared;
    return shared;
}

void BM_BareTextDraw(benchmark::State& state)
{
    Scene& clock = scene();
    size_t minute = 0;
    for (auto _ : state)
        clock.showText(timeTexts[++minute % 2], clock.digitSize);
    cairo_surface_flush(clock.surface);
}
BENCHMARK(BM_BareTextDraw);

void BM_Tick(benchmark::State& state)
{
    Scene& clock = scene();
    clock.drawTime(timeTexts[0], clock.digitSize);  // the first draw at a size measures and keeps masks
    clock.drawTime(timeTexts[1], clock.digitSize);
    size_t minute = 0;
    for (auto _ : state)
        clock.drawTime(timeTexts[++minute % 2], clock.digitSize);
    cairo_surface_flush(clock.surface);
}
BENCHMARK(BM_Tick);

// The same tick filling the whole outline as a path, without kept glyph masks.
void BM_TickFilledAsPath(benchmark::State& state)
{
    Scene& clock = scene();
    size_t minute = 0;
    for (auto _ : state)
        clock.drawTime(timeTexts[++minute % 2], clock.digitSize, false);
    cairo_surface_flush(clock.surface);
}
BENCHMARK(BM_TickFilledAsPath);

// A live size change: every draw is at a new size, so the digits are measured and their
// masks made again.
void BM_TickAfterSizeChange(benchmark::State& state)
{
    Scene& clock = scene();
    double step = 0;
    for (auto _ : state) {
        step += 0.001;
        clock.drawTime(timeTexts[0], clock.digitSize + step);
    }
    cairo_surface_flush(clock.surface);
}
BENCHMARK(BM_TickAfterSizeChange);

// Cairo's own text at a new size each time, for the same comparison.
void BM_BareTextDrawAfterSizeChange(benchmark::State& state)
{
    Scene& clock = scene();
    double step = 0;
    for (auto _ : state) {
        step += 0.001;
        clock.showText(timeTexts[0], clock.digitSize + step);
    }
    cairo_surface_flush(clock.surface);
}
BENCHMARK(BM_BareTextDrawAfterSizeChange);

}  // namespace
}  // namespace murel

namespace murel {
namespace {

// Assembling the outline alone.
void BM_AssembleOutlineOnly(benchmark::State& state)
{
    Scene& clock = scene();
    ClockFont::timeOutline(timeTexts[0], clock.settings, clock.digitSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(ClockFont::timeOutline(timeTexts[0], clock.settings, clock.digitSize));
}
BENCHMARK(BM_AssembleOutlineOnly);


}  // namespace
}  // namespace murel

namespace murel {
namespace {

ClockScene wholeFace()
{
    Scene& clock = scene();
    ClockFace face;
    face.settings = clock.settings;
    face.date = Date {12 * 3600 + 34 * 60};
    face.scale = ClockLayout::screenScale(2160);
    face.backdrop = RGB {0.1, 0.1, 0.2};
    return face.scene()->moved(60, 60);
}

// A whole face (date, digits, shadow) drawn afresh, as after every tick.
void BM_FaceDrawnAfresh(benchmark::State& state)
{
    Scene& clock = scene();
    ClockScene face = wholeFace();
    for (auto _ : state)
        Linux::CairoClockRenderer::drawScene(clock.context, face, 1);
    cairo_surface_flush(clock.surface);
}
BENCHMARK(BM_FaceDrawnAfresh);

// The same face on animation frames between ticks: the drift slides a kept picture.
void BM_FaceRedrawnFromPicture(benchmark::State& state)
{
    Scene& clock = scene();
    ClockScene face = wholeFace();
    Linux::CairoClockRenderer::LayerCache pictures;
    double offset = 0;
    for (auto _ : state) {
        offset += 0.01;
        pictures.drawLayers(clock.context, {{face, {offset, offset}, 1}});
    }
    cairo_surface_flush(clock.surface);
}
BENCHMARK(BM_FaceRedrawnFromPicture);

}  // namespace
}  // namespace murel

#include <pango/pangocairo.h>

namespace murel {
namespace {

// A new day's date line in a script the system font lacks: shaped in runs over the fallback
// faces and outlined. Each iteration is a new day (two texts alternate past the one-entry cache).
constexpr const char* japaneseDates[] = {"12\u670814\u65e5\u6708\u66dc\u65e5", "12\u670815\u65e5\u706b\u66dc\u65e5"};

void BM_DateLineNewDay(benchmark::State& state)
{
    scene();
    size_t day = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ClockLayout::dateLine(japaneseDates[++day % 2]));
}
BENCHMARK(BM_DateLineNewDay);

// The same line from a new font source each time: the system face match, the fallback sort and
// the faces' parsing are paid again, which the source's caches spare every later line.
void BM_DateLineFreshFontSource(benchmark::State& state)
{
    scene();
    size_t day = 0;
    for (auto _ : state) {
        Linux::FreeTypeFontSource fonts;
        auto face = fonts.systemFace(FontSource::SystemFace::medium);
        auto font = fonts.makeTextFont(*face, ClockLayout::dateLayoutSize, {{fontTag("wght"), 500}}, {});
        benchmark::DoNotOptimize(ClockFont::lineOutline(japaneseDates[++day % 2], font.get()));
    }
}
BENCHMARK(BM_DateLineFreshFontSource);

// The bare baseline: Pango (the desktop's own text, with the same fontconfig fallback) laying
// out the same line in the medium system font and turning it into a cairo path.
void BM_BarePangoDateLine(benchmark::State& state)
{
    Scene& clock = scene();
    PangoLayout* layout = pango_cairo_create_layout(clock.context);
    PangoFontDescription* description = pango_font_description_from_string("system-ui Medium");
    pango_font_description_set_absolute_size(description, ClockLayout::dateLayoutSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    size_t day = 0;
    for (auto _ : state) {
        pango_layout_set_text(layout, japaneseDates[++day % 2], -1);
        cairo_new_path(clock.context);
        pango_cairo_layout_path(clock.context, layout);
        cairo_new_path(clock.context);
    }
    pango_font_description_free(description);
    g_object_unref(layout);
}
BENCHMARK(BM_BarePangoDateLine);

}  // namespace
}  // namespace murel
