/*
 * Tests how ClockColors and ClockSettings pick colours. The chain runs from a palette of hex
 * strings to a mean colour and a tone, then to a light-or-dark decision that depends on the
 * previous one, and finally to the digits, date, veil and glass tint drawn over a backdrop. Each
 * test builds settings with tinted and compares exact RGB values, or checks contrast against a
 * bound.
 */
#include "clock/ClockColors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace murel {
namespace {

using Tint = ClockSettings::Tint;
using Surface = ClockSettings::Surface;

constexpr RGB white = {1, 1, 1};
constexpr RGB black = {0, 0, 0};

// Leaves every setting at its default except tint and surface. Surface defaults to panel, which is
// the only surface the frost test shows reacting to frost.
ClockSettings tinted(Tint tint, Surface surface = Surface::panel)
{
    ClockSettings settings;
    settings.tint = tint;
    settings.surface = surface;
    return settings;
}

TEST(ClockColors, EstimateIsTheMeanOfTheParsableEntries)
{
    // The mean is taken per channel: red (1 + 0) / 2, green 0, blue (0 + 1) / 2 gives {0.5, 0,
    // 0.5}. A hex string without '#' still parses.
    EXPECT_EQ(ClockColors::estimate({"#FF0000", "0000ff"}), (RGB {0.5, 0, 0.5}));
    // The name "red" and the short "#12" are skipped rather than counted as black, so the mean
    // stays the same as above.
    EXPECT_EQ(ClockColors::estimate({"#FF0000", "red", "#12", "0000ff"}), (RGB {0.5, 0, 0.5}));
    // With no parsable entry the estimate is black, both for an empty list and for a list whose
    // entries all fail to parse.
    EXPECT_EQ(ClockColors::estimate({}), black);
    EXPECT_EQ(ClockColors::estimate({"blue", ""}), black);
}

TEST(ClockColors, ToneOfAnEmptyPaletteIsWhiteOrDarkGrey)
{
    EXPECT_EQ(ClockColors::tone({}, true), white);
    EXPECT_EQ(ClockColors::tone({"nothing"}, false), (RGB {0.16, 0.16, 0.16}));
    // Pure red keeps its hue with the saturation capped.
    EXPECT_EQ(ClockColors::tone({"#FF0000"}, true), RGB::fromHSB(0, 0.2, 1));
    // The dark tone of red keeps hue 0 but uses saturation 0.35 and brightness 0.16, which differ
    // from the light tone's 0.2 and 1.
    EXPECT_EQ(ClockColors::tone({"#FF0000"}, false), RGB::fromHSB(0, 0.35, 0.16));
}

TEST(ClockColors, LightDecisionsHoldBetweenTheirThresholds)
{
    struct Case {
        double luminance;
        bool previous;
        bool expected;
    };
    // Luminance 0.1 always yields light and 0.3 always yields dark. At 0.15, 0.2 and 0.24 the
    // previous answer is returned, so the decision does not flicker inside that band.
    const Case automatic[] = {
        {0.2, true, true}, {0.2, false, false}, {0.1, false, true}, {0.1, true, true}, {0.3, true, false},
        {0.24, true, true}, {0.15, false, false},
    };
    for (const Case& test : automatic) {
        SCOPED_TRACE(testing::Message() << test.luminance << " after " << test.previous);
        EXPECT_EQ(ClockColors::prefersLight(test.luminance, test.previous), test.expected);
    }

    // Greys whose luminance is 0.5 and 0.45: a = 0.55, b = 0.5.
    auto grey = [](double luminance) {
        // Inverts the sRGB transfer curve, so luminance() of the resulting grey gives back the
        // requested value, as the two ASSERT_NEAR checks confirm.
        double component = 1.055 * std::pow(luminance, 1 / 2.4) - 0.055;
        return RGB {component, component, component};
    };
    RGB digits = grey(0.5);
    RGB backdrop = grey(0.45);
    ASSERT_NEAR(digits.luminance(), 0.5, 1e-9);
    ASSERT_NEAR(backdrop.luminance(), 0.45, 1e-9);
    // For this near tie the third argument decides once it is given. The last two checks show that
    // a clear black-versus-white difference overrides it.
    EXPECT_TRUE(ClockColors::chosenIsLight(digits, backdrop, std::nullopt));
    EXPECT_FALSE(ClockColors::chosenIsLight(digits, backdrop, false));
    EXPECT_TRUE(ClockColors::chosenIsLight(digits, backdrop, true));
    EXPECT_FALSE(ClockColors::chosenIsLight(black, white, true));
    EXPECT_TRUE(ClockColors::chosenIsLight(white, black, false));
}

TEST(ClockColors, TintColours)
{
    struct Case {
        Tint tint;
        RGB expected;
    };
    // Fixed tints ignore the palette. Auto returns the light tone of the palette, which here
    // matches tone({"#FF0000"}, true).
    const Case cases[] = {
        {Tint::white, white},
        {Tint::cyan, {0.55, 0.9, 1}},
        {Tint::blue, {0.7, 0.8, 1}},
        {Tint::lavender, {0.86, 0.8, 1}},
        {Tint::pink, {0.96, 0.68, 0.95}},
        {Tint::auto_, RGB::fromHSB(0, 0.2, 1)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(rawValue(test.tint)));
        EXPECT_EQ(tinted(test.tint).tintColor({"#FF0000"}), test.expected);
    }
    // Auto with no palette falls back to white, just as tone does for an empty palette.
    EXPECT_EQ(tinted(Tint::auto_).tintColor({}), white);

    ClockSettings custom = tinted(Tint::custom);
    custom.customColor = "#336699";
    EXPECT_EQ(custom.tintColor({}), *RGB::fromHex("#336699"));
    // An unparsable custom colour falls back to white, both in tintColor and in the digits that
    // colors() produces.
    custom.customColor = "not a colour";
    EXPECT_EQ(custom.tintColor({}), white);
    EXPECT_EQ(custom.colors({}, black, true, std::nullopt, 0).digits, white);
}

TEST(ClockColors, WhiteTintOverWhiteStaysWhiteWithADarkDate)
{
    // White digits stay white even over a white backdrop. The date is what gets darkened, to at
    // least 4.5:1 contrast against white, and the glass tint is white at alpha 0.6.
    ClockColors colors = tinted(Tint::white).colors({}, white, false, std::nullopt, 0);
    EXPECT_TRUE(colors.isLight);
    EXPECT_EQ(colors.digits, white);
    EXPECT_EQ(colors.veil, ClockColors::darkVeil);
    EXPECT_LT(colors.date.luminance(), 0.2);
    EXPECT_GE(colors.date.contrast(white), 4.5 - 1e-9);
    EXPECT_EQ(colors.glassTint, (std::array<double, 4> {1, 1, 1, 0.6}));
}

TEST(ClockColors, ChosenDecisionWinsOverTheComparison)
{
    // The explicit false is honoured even over a white backdrop. The veil then turns white and the
    // pink digits are left as they are.
    ClockColors colors = tinted(Tint::pink).colors({}, white, false, false, 0);
    EXPECT_FALSE(colors.isLight);
    EXPECT_EQ(colors.veil, white);
    EXPECT_EQ(colors.digits, (RGB {0.96, 0.68, 0.95}));
}

TEST(ClockColors, AutomaticDigitsReachTheirContrastOverTheBackdrop)
{
    RGB backdrop = {0.5, 0.5, 0.5};
    // Over mid grey the automatic digits are adjusted until they reach digitContrast, and the
    // glass tint copies their RGB at alpha 0.6.
    ClockColors dark = tinted(Tint::auto_).colors({"#808080"}, backdrop, false, std::nullopt, 0);
    EXPECT_FALSE(dark.isLight);
    EXPECT_GE(dark.digits.contrast(backdrop), ClockColors::digitContrast - 1e-6);
    EXPECT_EQ(dark.glassTint, (std::array<double, 4> {dark.digits.red, dark.digits.green, dark.digits.blue, 0.6}));

    // With no backdrop the mean of the palette, #202020, stands in for it. White digits then get a
    // glass tint at alpha 0.
    ClockColors light = tinted(Tint::auto_).colors({"#202020"}, std::nullopt, true, std::nullopt, 0);
    EXPECT_TRUE(light.isLight);
    EXPECT_EQ(light.digits, white);
    EXPECT_EQ(light.glassTint, (std::array<double, 4> {1, 1, 1, 0}));
}

TEST(ClockColors, FrostMovesThePanelsBackdropTowardTheVeilOnly)
{
    // A backdrop where a light date needs the veil's help: mid grey.
    RGB backdrop = {0.55, 0.55, 0.55};
    std::vector<std::string> palette;
    ClockColors panelWithoutFrost = tinted(Tint::cyan).colors(palette, backdrop, false, true, 0);
    // The last argument goes from 0 to 1 here. With 1, the panel's date is computed against the
    // backdrop mixed 32% toward darkVeil instead of against the bare backdrop.
    ClockColors panelWithFrost = tinted(Tint::cyan).colors(palette, backdrop, false, true, 1);
    EXPECT_NE(panelWithFrost.date, panelWithoutFrost.date);
    RGB mixed = backdrop.mixed(ClockColors::darkVeil, 0.32);
    EXPECT_EQ(panelWithFrost.date, panelWithFrost.digits.readable(mixed, 0.9, 4.5, true));

    // Glyphs and solid surfaces with frost 1 give exactly the panel result without frost, so frost
    // never reaches them.
    for (Surface surface : {Surface::glyphs, Surface::solid}) {
        SCOPED_TRACE(std::string(rawValue(surface)));
        EXPECT_EQ(tinted(Tint::cyan, surface).colors(palette, backdrop, false, true, 1), panelWithoutFrost);
    }
}

TEST(ClockColors, BackdropDefaultsToThePalettesMean)
{
    ClockSettings settings = tinted(Tint::white);
    // A missing backdrop is the mean of the palette: "#FFFFFF" acts like a white backdrop, and an
    // empty palette acts like black.
    EXPECT_EQ(settings.colors({"#FFFFFF"}, std::nullopt, false, std::nullopt, 0),
        settings.colors({}, white, false, std::nullopt, 0));
    EXPECT_EQ(settings.colors({}, std::nullopt, false, std::nullopt, 0), settings.colors({}, black, false, std::nullopt, 0));
}

}  // namespace
}  // namespace murel
