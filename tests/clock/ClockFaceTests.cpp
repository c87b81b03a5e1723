/*
 * Tests ClockFace::scene, which turns settings, a date, a locale, accessibility flags and a glass
 * outcome into a scene. The scene holds fills, an optional glass report, a veil and a shadow, or
 * nothing at all at an unusable scale. The fixture installs a FakeFontSource around every test, so
 * outlines come from the fake's glyphs. The static helpers for rounding, path text and rounded
 * rectangles are tested separately.
 */
#include "clock/ClockFace.h"

#include "clock/ClockFont.h"
#include "clock/ClockLayout.h"
#include "fakes/FakeFontSource.h"
#include "fakes/ScopedNumericLocale.h"

#include <gtest/gtest.h>

#include <limits>

namespace murel {
namespace {

using Surface = ClockSettings::Surface;
using Layout = ClockSettings::Layout;

class ClockFaceTest : public ::testing::Test {
protected:
    void SetUp() override { ClockFont::installFontSource(std::make_shared<testing::FakeFontSource>(), ""); }
    // Installing nullptr clears the font source, so later tests do not inherit this fake.
    void TearDown() override { ClockFont::installFontSource(nullptr, ""); }

    static ClockFace face(Surface surface, Layout layout = Layout::large, double size = 200)
    {
        ClockFace value;
        value.settings.surface = surface;
        value.settings.layout = layout;
        value.settings.size = size;
        // The date is built from 12 hours and 34 minutes counted in seconds.
        value.date = Date {12 * 3600 + 34 * 60};
        value.locale = "en_US";
        return value;
    }
};

TEST_F(ClockFaceTest, PanelGlassCoversThePaddedFace)
{
    ClockFace panel = face(Surface::panel);
    auto scene = panel.scene();
    ASSERT_TRUE(scene && scene->glass);
    // For size 200, R = 200 × 6 / 19 ≈ 63.16 and padding = 200 × 5 / 19 ≈ 52.63. The glass uses R
    // both as its thickness and as its corner radius.
    const double R = 200 * 6.0 / 19.0, padding = 200 * 5.0 / 19.0;
    const ClockGlass& glass = *scene->glass;
    EXPECT_DOUBLE_EQ(glass.thickness, R);
    EXPECT_EQ(glass.cornerRadius, R);
    // The scale is size over 300: 200 / 300 ≈ 0.667.
    EXPECT_DOUBLE_EQ(glass.scale, 200.0 / 300.0);
    EXPECT_EQ(glass.tint, (std::vector<double> {1, 1, 1, 0}));
    EXPECT_EQ(glass.frost, 0.25);
    EXPECT_EQ(glass.morphMs, 450);
    EXPECT_EQ(glass.refraction, 1.5);
    EXPECT_EQ(glass.x, 0);
    EXPECT_EQ(glass.y, 0);
    // The reported width is the frame width rounded to hundredths, and the clock area equals the
    // glass rectangle placed at the origin.
    EXPECT_EQ(glass.width, ClockFace::roundedToHundredths(scene->frame.width));
    EXPECT_EQ(scene->area, (Rect {0, 0, glass.width, glass.height}));

    // The digits sit inside the padding.
    auto digits = scene->fills.back().path.boundingBox();
    ASSERT_TRUE(digits);
    EXPECT_GE(digits->minX(), padding - 1e-9);
    EXPECT_LE(digits->maxY(), scene->frame.height - padding + 1e-9);
    EXPECT_FALSE(scene->veil);
    EXPECT_EQ(glass.path.substr(0, 1), "M");
}

TEST_F(ClockFaceTest, GlyphGlassIsTheDigitsAlone)
{
    ClockFace glyphs = face(Surface::glyphs, Layout::compact);
    auto scene = glyphs.scene();
    ASSERT_TRUE(scene && scene->glass);
    EXPECT_DOUBLE_EQ(scene->glass->thickness, 15);  // D = 60
    // Glyph glass has no corner radius, unlike the panel's.
    EXPECT_FALSE(scene->glass->cornerRadius);
    // Only the date is filled; the stage's glass forms the digits.
    EXPECT_EQ(scene->fills.size(), 1u);
    EXPECT_DOUBLE_EQ(scene->fills[0].opacity, 0.9);
    // The glass sits where the digits are, beside the date.
    EXPECT_GT(scene->glass->x, 0);

    // When the glass fails, the glyph surface fills its digits itself, giving two fills. The glass
    // report stays exactly as before.
    glyphs.glassFailed = true;
    auto fallback = glyphs.scene();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->fills.size(), 2u);
    EXPECT_EQ(fallback->glass, scene->glass);  // reports continue unchanged

    ClockFace panel = face(Surface::panel);
    // A failed panel gets a veil instead, at opacity 0.35, covering the whole frame.
    panel.glassFailed = true;
    auto veiled = panel.scene();
    ASSERT_TRUE(veiled && veiled->veil);
    EXPECT_EQ(veiled->veil->opacity, 0.35);
    EXPECT_EQ(veiled->veil->rect, veiled->frame);
}

TEST_F(ClockFaceTest, SolidFaceReportsNoGlass)
{
    auto scene = face(Surface::solid).scene();
    ASSERT_TRUE(scene);
    EXPECT_FALSE(scene->glass);
    // Two fills, the same count as the glyph fallback, because there is no glass to form the
    // digits.
    EXPECT_EQ(scene->fills.size(), 2u);
}

TEST_F(ClockFaceTest, GlassAmountAndMotionFollowAccessibility)
{
    ClockFace panel = face(Surface::panel);
    panel.systemGlass = 0.4;
    // The system value is used only until settings.glass is set, and reduceTransparency forces the
    // amount to 1 over both.
    EXPECT_EQ(panel.glassAmount(), 0.4);
    panel.settings.glass = 0.7;
    EXPECT_EQ(panel.glassAmount(), 0.7);
    panel.accessibility.reduceTransparency = true;
    EXPECT_EQ(panel.glassAmount(), 1);

    panel.accessibility.reduceMotion = true;
    // Both reduceTransparency and reduceMotion are set at this point. The scene shows no morph
    // time and a frost of 1.
    auto scene = panel.scene();
    ASSERT_TRUE(scene && scene->glass);
    EXPECT_EQ(scene->glass->morphMs, 0);
    EXPECT_EQ(scene->glass->frost, 1);
}

TEST_F(ClockFaceTest, ShadowsFollowLightnessAndContrast)
{
    struct Case {
        const char* name;
        Surface surface;
        RGB backdrop;
        bool increasedContrast;
        RGB colour;
        double opacity;
        double radiusFactor;
    };
    const RGB black {0, 0, 0}, white {1, 1, 1};
    // The shadow colour always equals the backdrop here. Glyph and solid surfaces double the
    // radius and offset: at size 200 the radius is 10 or 20 and the downward offset 2.5 or 5. A
    // panel with dark digits under increased contrast gets opacity 0.
    const Case cases[] = {
        {"panel, light digits", Surface::panel, black, false, black, 0.3 * 0.25, 1},
        {"panel, light digits, contrast", Surface::panel, black, true, black, 0.6, 1},
        {"panel, dark digits, contrast", Surface::panel, white, true, white, 0, 1},
        {"glyphs, dark digits, contrast", Surface::glyphs, white, true, white, 0.5, 2},
        {"solid, dark digits", Surface::solid, white, false, white, 0.25, 2},
        {"solid, light digits, contrast", Surface::solid, black, true, black, 0.6, 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ClockFace clock = face(test.surface);
        clock.backdrop = test.backdrop;
        // Light digits are preferred exactly when the backdrop is black, which matches each case's
        // name.
        clock.prefersLight = test.backdrop == black;
        clock.accessibility.increasedContrast = test.increasedContrast;
        auto scene = clock.scene();
        ASSERT_TRUE(scene && scene->shadow);
        EXPECT_EQ(scene->shadow->color, test.colour);
        EXPECT_DOUBLE_EQ(scene->shadow->opacity, test.opacity);
        EXPECT_DOUBLE_EQ(scene->shadow->radius, 0.05 * 200 * test.radiusFactor);
        EXPECT_EQ(scene->shadow->offset, (Point {0, 0.0125 * 200 * test.radiusFactor}));
    }
}

TEST_F(ClockFaceTest, NothingIsDrawnAtAnUnusableScale)
{
    // Zero, negative, infinite and NaN scales each produce no scene at all.
    for (double scale : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(scale);
        ClockFace clock = face(Surface::panel);
        clock.scale = scale;
        EXPECT_FALSE(clock.scene());
    }
}

TEST(ClockFaceReports, RoundingAndPathText)
{
    // Halves round away from zero in both signs. 0.125 is exact in binary, so the result reflects
    // the rounding rule and not representation error.
    EXPECT_EQ(ClockFace::roundedToHundredths(123.456), 123.46);
    EXPECT_EQ(ClockFace::roundedToHundredths(0.125), 0.13);
    EXPECT_EQ(ClockFace::roundedToHundredths(-0.125), -0.13);

    Path triangle;
    triangle.moveTo({0, 0});
    triangle.lineTo({10, 0});
    triangle.lineTo({5, 8});
    triangle.close();
    triangle.moveTo({1, 1});
    triangle.quadTo({2.345, 3}, {4, 5.5});
    {
        testing::ScopedNumericLocale comma;  // a decimal comma must not leak into the text
        // Each command letter is followed by coordinates with two decimals and a space. Z is
        // followed directly by the next M, and the text ends with a space. 2.345 prints as 2.35.
        EXPECT_EQ(ClockFace::pathText(triangle), "M0.00 0.00 L10.00 0.00 L5.00 8.00 ZM1.00 1.00 Q2.35 3.00 4.00 5.50 ");
    }
    EXPECT_EQ(ClockFace::pathText(Path {}), "");

    std::string rounded = ClockFace::pathText(ClockFace::roundedRectangle({100, 40}, 63));
    // Even with a radius larger than half the height, the text holds only M, L, C and Z commands
    // and no minus sign, so no coordinate is negative.
    EXPECT_EQ(rounded.find_first_not_of("MLCZ0123456789. "), std::string::npos);
    auto box = ClockFace::roundedRectangle({100, 40}, 10).boundingBox();
    ASSERT_TRUE(box);
    // The corners stay inside the rectangle, so the bounding box is exactly {0, 0, 100, 40}.
    EXPECT_EQ(*box, (Rect {0, 0, 100, 40}));
}

}  // namespace
}  // namespace murel
