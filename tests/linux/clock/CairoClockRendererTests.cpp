/*
 * Draws clock scenes with the Cairo renderer onto 1200×700 ARGB32 surfaces and checks the result
 * pixel by pixel. The fixture installs a FreeType font source before each test so the clock can
 * build glyph outlines, and removes it afterwards. The tests cover four things: the colours of the
 * digits and the veil, how quadratic curves are turned into cubics, whether the layer cache's
 * pictures match direct drawing, and whether glyph masks match filled outlines. Both caches are
 * also checked to stay within their size bounds.
 */
#include "clock/ClockFace.h"
#include "clock/ClockFont.h"
#include "linux/clock/CairoClockRenderer.h"
#include "linux/clock/FreeTypeFontSource.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace murel {
namespace {

struct Pixel {
    double red, green, blue, alpha;
};

// Unpremultiplied colour of one pixel of an ARGB32 surface.
Pixel pixelAt(cairo_surface_t* surface, int x, int y)
{
    // The pixel's 32-bit word sits at y·stride + 4x, with alpha in the top byte. Colours are
    // stored premultiplied, so each channel is divided by alpha; for example, red 0x40 at alpha
    // 0x80 gives 0.251 / 0.502 ≈ 0.5. A fully clear pixel returns 0 rather than dividing by zero.
    const unsigned char* data = cairo_image_surface_get_data(surface);
    auto value = *reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface) + 4 * x);
    double alpha = ((value >> 24) & 0xFF) / 255.0;
    auto channel = [&](int shift) { return alpha > 0 ? ((value >> shift) & 0xFF) / 255.0 / alpha : 0.0; };
    return {channel(16), channel(8), channel(0), alpha};
}

class ClockCairoRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClockFont::installFontSource(std::make_shared<Linux::FreeTypeFontSource>(), "");
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1200, 700);
        context = cairo_create(surface);
    }
    void TearDown() override
    {
        cairo_destroy(context);
        cairo_surface_destroy(surface);
        // Uninstalling keeps a source from one test from leaking into the next.
        ClockFont::installFontSource(nullptr, "");
    }

    cairo_surface_t* surface = nullptr;
    cairo_t* context = nullptr;
};

TEST_F(ClockCairoRendererTest, DigitsCarryTheDigitColourAndThePanelTheVeil)
{
    ClockFace face;
    face.settings.size = 200;
    face.settings.tint = ClockSettings::Tint::cyan;
    face.date = Date {12 * 3600 + 34 * 60 + 6 * 86400};
    face.locale = "en_US";
    face.backdrop = RGB {0, 0, 0};
    // Setting glassFailed makes the scene carry a veil, which the ASSERT below requires.
    face.glassFailed = true;  // the native veil stands in for the stage's glass
    auto scene = face.scene();
    ASSERT_TRUE(scene && scene->veil);
    ClockScene placed = scene->moved(40, 40);
    Linux::CairoClockRenderer::drawScene(context, placed, 1);
    cairo_surface_flush(surface);
    // Setting MUREL_CLOCK_PNG saves the drawing for inspection; the checks do not depend on it.
    if (const char* png = std::getenv("MUREL_CLOCK_PNG"))
        cairo_surface_write_to_png(surface, png);

    ClockColors colours = face.colors();
    // The digits are the last fill of the scene.
    const ClockScene::Fill& digits = placed.fills.back();
    ASSERT_EQ(digits.color, colours.digits);

    // Pixels well inside the digits' outline.
    Linux::CairoClockRenderer::appendPath(context, digits.path);
    // appendPath leaves the digits' outline as the context's current path, so cairo_in_fill below
    // can test points against it.
    auto box = digits.path.boundingBox();
    ASSERT_TRUE(box);
    int inside = 0;
    // The scan steps 3 px inside the outline's box and stops after 40 sampled points.
    for (int y = int(box->minY()) + 2; y < int(box->maxY()) - 2 && inside < 40; y += 3) {
        for (int x = int(box->minX()) + 2; x < int(box->maxX()) - 2 && inside < 40; x += 3) {
            bool deep = true;
            // A point counts only if all nine probes, from -2 to +3 px around it, are inside the
            // fill. This keeps anti-aliased edge pixels out of the colour checks.
            for (double dy : {-2.0, 0.5, 3.0})
                for (double dx : {-2.0, 0.5, 3.0})
                    deep = deep && cairo_in_fill(context, x + dx, y + dy);
            if (!deep)
                continue;
            ++inside;
            Pixel pixel = pixelAt(surface, x, y);
            EXPECT_NEAR(pixel.alpha, 1, 0.01) << x << "," << y;
            EXPECT_NEAR(pixel.red, colours.digits.red, 0.02) << x << "," << y;
            EXPECT_NEAR(pixel.green, colours.digits.green, 0.02);
            EXPECT_NEAR(pixel.blue, colours.digits.blue, 0.02);
        }
    }
    // Clears the outline so that it does not stay as the current path.
    cairo_new_path(context);
    EXPECT_GE(inside, 20);

    // The panel's padding, clear of the digits, their shadow and the rounded corners.
    const double R = 200 * 6.0 / 19.0;
    // R = 200·6/19 ≈ 63.2 for size 200. Points one R in from the corners along the top and bottom
    // edges, 4 px in, and one 4 px in from the left edge at mid-height, land in the padding. There
    // only the veil shows, at alpha 0.35.
    for (auto [x, y] : {std::pair {placed.frame.x + R, placed.frame.y + 4}, std::pair {placed.frame.maxX() - R, placed.frame.maxY() - 4},
             std::pair {placed.frame.x + 4, placed.frame.y + placed.frame.height / 2}}) {
        Pixel pixel = pixelAt(surface, int(x), int(y));
        EXPECT_NEAR(pixel.alpha, 0.35, 0.01) << x << "," << y;
        EXPECT_NEAR(pixel.red, colours.veil.red, 0.02);
        EXPECT_NEAR(pixel.green, colours.veil.green, 0.02);
        EXPECT_NEAR(pixel.blue, colours.veil.blue, 0.02);
    }
    // Outside the panel nothing is drawn.
    EXPECT_EQ(pixelAt(surface, 10, 10).alpha, 0);
    // Two pixels in from the frame's corner lies outside the rounded corner, so nothing is drawn
    // there.
    EXPECT_EQ(pixelAt(surface, int(placed.frame.x + 2), int(placed.frame.y + 2)).alpha, 0);  // cut by the corner
}

TEST_F(ClockCairoRendererTest, QuadraticCurvesBecomeTheSameCubic)
{
    Path quadratic;
    quadratic.moveTo({0, 0});
    quadratic.quadTo({50, 100}, {100, 0});
    quadratic.close();
    Linux::CairoClockRenderer::appendPath(context, quadratic);
    double x1, y1, x2, y2;
    cairo_path_extents(context, &x1, &y1, &x2, &y2);
    // Converting the quadratic moves each control point two thirds of the way toward (50,100),
    // giving (33.3,66.7) and (66.7,66.7). At t = 0.5 the cubic gives 0.375·66.7·2 = 50, the
    // quadratic's peak. Using (50,100) itself for both controls would peak at 75.
    EXPECT_NEAR(y2, 50, 1e-6);  // the arch's peak, as the path's own box says
    EXPECT_NEAR(x2, 100, 1e-6);
}

// Compares one scene drawn directly with the same scene drawn through a LayerCache, then checks
// how many pictures the cache keeps.
TEST_F(ClockCairoRendererTest, PicturesOfScenesMatchTheDirectDrawing)
{
    ClockFace face;
    face.settings.size = 120;
    face.settings.surface = ClockSettings::Surface::solid;
    face.date = Date {3600};
    face.locale = "en_US";
    face.backdrop = RGB {1, 1, 1};  // dark digits with a light shadow
    ClockScene scene = face.scene()->moved(30, 30);

    Linux::CairoClockRenderer::drawScene(context, scene, 0.8);
    cairo_surface_flush(surface);
    cairo_surface_t* cached = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1200, 700);
    cairo_t* cachedContext = cairo_create(cached);
    Linux::CairoClockRenderer::LayerCache pictures;
    pictures.drawLayers(cachedContext, {{scene, {0, 0}, 0.8}});
    // The second call differs only in its third value, yet the cache still holds a single picture.
    pictures.drawLayers(cachedContext, {{scene, {0, 0}, 0}});  // a second frame reuses the picture
    EXPECT_EQ(pictures.size(), 1u);
    cairo_surface_flush(cached);

    // Glyphs in pictures sit within a quarter pixel: only edge pixels may differ a little.
    double difference = 0, ink = 0;
    for (int y = 0; y < 700; ++y) {
        for (int x = 0; x < 1200; ++x) {
            Pixel direct = pixelAt(surface, x, y), picture = pixelAt(cached, x, y);
            ASSERT_NEAR(direct.alpha, picture.alpha, 0.35) << x << "," << y;
            difference += std::abs(direct.alpha - picture.alpha);
            ink += direct.alpha;
        }
    }
    // Requiring real ink keeps the ratio below from passing on an empty drawing.
    EXPECT_GT(ink, 1000);
    EXPECT_LT(difference / ink, 0.05);

    // Only the last few scenes are kept.
    for (double step = 1; step <= 5; ++step)
        pictures.drawLayers(cachedContext, {{scene.moved(step, 0), {0, 0}, 1}});
    // Five scenes, each shifted by a different amount, are drawn, but only three pictures remain.
    EXPECT_EQ(pictures.size(), 3u);
    cairo_destroy(cachedContext);
    cairo_surface_destroy(cached);
}

TEST_F(ClockCairoRendererTest, GlyphMasksDrawWhatTheOutlinesFill)
{
    ClockFace face;
    face.settings.size = 150;
    face.settings.surface = ClockSettings::Surface::solid;
    face.date = Date {12 * 3600 + 34 * 60};
    face.locale = "en_US";
    // Fractional offsets put the glyphs between pixels, so the masks must reproduce sub-pixel
    // placement.
    ClockScene scene = face.scene()->moved(20.3, 30.6);
    ASSERT_FALSE(scene.fills.back().pieces.empty());
    // Without the shadow, both drawings hold only the fills, so they can be compared directly.
    scene.shadow.reset();

    cairo_surface_t* masked = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1200, 700);
    cairo_t* maskedContext = cairo_create(masked);
    Linux::CairoClockRenderer::GlyphMasks masks;
    Linux::CairoClockRenderer::drawScene(maskedContext, scene, 1, &masks);
    Linux::CairoClockRenderer::drawScene(context, scene, 1);
    cairo_surface_flush(masked);
    cairo_surface_flush(surface);
    // "12:34" has five characters, and the date line is one more, so six masks in all.
    EXPECT_EQ(masks.size(), 6u);  // the date line and five characters

    // Pieces sit within a quarter pixel of the outline: only edge pixels may differ a little.
    double difference = 0, ink = 0;
    for (int y = 0; y < 700; ++y) {
        for (int x = 0; x < 1200; ++x) {
            double filled = pixelAt(surface, x, y).alpha, fromMasks = pixelAt(masked, x, y).alpha;
            ASSERT_NEAR(filled, fromMasks, 0.35) << x << "," << y;
            difference += std::abs(filled - fromMasks);
            ink += filled;
        }
    }
    EXPECT_GT(ink, 1000);
    EXPECT_LT(difference / ink, 0.05);

    // The next minute reuses every glyph it shares.
    face.date.secondsSinceReferenceDate += 60;
    // The time 12:35 shares "1", "2", ":" and "3" and the date line with 12:34. Only "5" adds a
    // mask, which brings the count to 7.
    ClockScene next = face.scene()->moved(20.3, 30.6);
    next.shadow.reset();
    Linux::CairoClockRenderer::drawScene(maskedContext, next, 1, &masks);
    EXPECT_EQ(masks.size(), 7u);

    // Many scales overflow the kept masks, also in the middle of one fill.
    for (int step = 1; step <= 60; ++step) {
        cairo_save(maskedContext);
        cairo_scale(maskedContext, 0.2 + step * 0.001, 0.2 + step * 0.001);
        Linux::CairoClockRenderer::drawScene(maskedContext, next, 1, &masks);
        cairo_restore(maskedContext);
        ASSERT_LE(masks.size(), Linux::CairoClockRenderer::GlyphMasks::limit);
    }
    cairo_destroy(maskedContext);
    cairo_surface_destroy(masked);
}

}  // namespace
}  // namespace murel
