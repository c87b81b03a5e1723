/*
 * Checks RGB, a colour of red, green and blue doubles nominally between 0 and 1. The cases cover
 * six-digit hexadecimal text both ways, hue, saturation and brightness both ways, relative
 * luminance and contrast ratio, and mixing toward another colour. They also cover readable, which
 * keeps a colour whose contrast over a backdrop, drawn at the given opacity, already reaches the
 * minimum. Otherwise readable mixes the colour toward white or black by the least multiple of
 * 2^-24 that reaches it, and when no mix reaches it an extreme comes back.
 */
#include "support/RGB.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace murel {
namespace {

constexpr RGB white {1, 1, 1};
constexpr RGB black {0, 0, 0};
// readable's mix amounts are expected to be whole multiples of this step, 2^-24.
const double bisectionStep = std::ldexp(1.0, -24);

void expectNear(const RGB& actual, const RGB& expected)
{
    EXPECT_NEAR(actual.red, expected.red, 1e-12);
    EXPECT_NEAR(actual.green, expected.green, 1e-12);
    EXPECT_NEAR(actual.blue, expected.blue, 1e-12);
}

// The amount, in bisection steps, by which colour was mixed toward target to give result.
double mixSteps(const RGB& colour, const RGB& target, const RGB& result)
{
    // Only the red channel is used. This works because every case passed here differs in red
    // between colour and target; the rounding absorbs floating error.
    double amount = (result.red - colour.red) / (target.red - colour.red);
    return std::round(amount / bisectionStep);
}

TEST(RGB, ParsesHexadecimalText)
{
    const RGB expected {26.0 / 255, 43.0 / 255, 60.0 / 255};
    for (std::string_view text : {"1A2B3C", "#1A2B3C", "1a2b3c", "#1a2b3c", "#1a2B3C"}) {
        SCOPED_TRACE(text);
        // A leading # is optional, and hex digits may be in either case.
        EXPECT_EQ(RGB::fromHex(text), expected);
    }
    EXPECT_EQ(RGB::fromHex("#000000"), black);
    EXPECT_EQ(RGB::fromHex("FFFFFF"), white);
}

TEST(RGB, RefusesOtherText)
{
    // Only exactly six hex digits with at most one leading # are accepted; spaces, signs, prefixes
    // and other lengths are refused.
    for (std::string_view text : {"", "#", "#123", "123", "#1A2B3C ", " #1A2B3C", "##1A2B3C", "#1A2B3C4D", "1A2B3C4D",
             "#1A2B3", "#1A2B3G", "#1A 2B3", "0x1A2B", "#+1A2B3"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(RGB::fromHex(text), std::nullopt);
    }
}

TEST(RGB, Hex)
{
    struct Case {
        const char* name;
        RGB colour;
        std::string expected;
    };
    const Case cases[] = {
        {"out of range and a half rounded away from zero", {1.2, -0.1, 0.5}, "#FF0080"},
        {"black", black, "#000000"},
        {"white", white, "#FFFFFF"},
        {"parsed digits come back upper-case", RGB::fromHex("1a2b3c").value(), "#1A2B3C"},
        {"just below a half", {127.49 / 255, 0, 0}, "#7F0000"},
        {"not a number has no byte", {std::numeric_limits<double>::quiet_NaN(), 0, 1}, "#0000FF"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(testCase.colour.hex(), testCase.expected);
    }
}

TEST(RGB, HSB)
{
    struct Case {
        const char* name;
        RGB colour;
        RGB::HSB expected;
    };
    // Hue is a fraction of a turn: green sits at 1/3 and blue at 2/3. For dark orange the largest
    // channel is 0.5 and the smallest 0, so brightness is 0.5, saturation is 1, and hue is (0.25 /
    // 0.5) / 6 = 1/12. Magenta's raw hue of −1/6 wraps to 5/6.
    const Case cases[] = {
        {"red", {1, 0, 0}, {0, 1, 1}},
        {"grey", {0.5, 0.5, 0.5}, {0, 0, 0.5}},
        {"black", black, {0, 0, 0}},
        {"green", {0, 1, 0}, {1.0 / 3, 1, 1}},
        {"blue", {0, 0, 1}, {2.0 / 3, 1, 1}},
        {"magenta wraps a negative hue", {1, 0, 1}, {5.0 / 6, 1, 1}},
        {"dark orange", {0.5, 0.25, 0}, {1.0 / 12, 1, 0.5}},
        {"pale cyan", {0.5, 1, 1}, {0.5, 0.5, 1}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RGB::HSB hsb = testCase.colour.hsb();
        EXPECT_NEAR(hsb.hue, testCase.expected.hue, 1e-12);
        EXPECT_NEAR(hsb.saturation, testCase.expected.saturation, 1e-12);
        EXPECT_NEAR(hsb.brightness, testCase.expected.brightness, 1e-12);
    }
}

TEST(RGB, FromHSB)
{
    struct Case {
        const char* name;
        double hue;
        double saturation;
        double brightness;
        RGB expected;
    };
    // The hue circle splits into six sectors of 1/6, and each case sits mid-sector where the
    // changing channel is 0.5. With saturation 0.5 and brightness 0.8 the smallest channel is 0.8
    // × (1 − 0.5) = 0.4.
    const Case cases[] = {
        {"sector 0", 1.0 / 12, 1, 1, {1, 0.5, 0}},
        {"sector 1", 3.0 / 12, 1, 1, {0.5, 1, 0}},
        {"sector 2", 5.0 / 12, 1, 1, {0, 1, 0.5}},
        {"sector 3", 7.0 / 12, 1, 1, {0, 0.5, 1}},
        {"sector 4", 9.0 / 12, 1, 1, {0.5, 0, 1}},
        {"sector 5", 11.0 / 12, 1, 1, {1, 0, 0.5}},
        {"hue 1 is red", 1, 1, 1, {1, 0, 0}},
        {"a hue just below 0 wraps to red", -1e-17, 1, 1, {1, 0, 0}},
        {"half saturation", 0, 0.5, 0.8, {0.8, 0.4, 0.4}},
        {"saturation and brightness are clamped", 0.5, -1, 2, {1, 1, 1}},
        {"no brightness", 0.3, 1, -0.5, {0, 0, 0}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        expectNear(RGB::fromHSB(testCase.hue, testCase.saturation, testCase.brightness), testCase.expected);
    }
}

TEST(RGB, HueWrapsAround)
{
    // Hue is taken modulo 1, so 1.25 and −0.75 both act as 0.25.
    EXPECT_EQ(RGB::fromHSB(1.25, 0.6, 0.7), RGB::fromHSB(0.25, 0.6, 0.7));
    EXPECT_EQ(RGB::fromHSB(-0.75, 0.6, 0.7), RGB::fromHSB(0.25, 0.6, 0.7));
    RGB colour {0.2, 0.7, 0.4};
    RGB::HSB hsb = colour.hsb();
    expectNear(RGB::fromHSB(hsb.hue, hsb.saturation, hsb.brightness), colour);
}

TEST(RGB, LuminanceAndContrast)
{
    EXPECT_EQ(white.luminance(), 1);
    EXPECT_EQ(black.luminance(), 0);
    // Channels are linearised with the sRGB curve before weighting, so 0.5 grey gives about 0.214
    // rather than 0.5.
    EXPECT_NEAR(RGB({0.5, 0.5, 0.5}).luminance(), 0.21404114, 1e-8);
    // At the threshold the straight part applies.
    EXPECT_NEAR(RGB({0.04045, 0, 0}).luminance(), 0.2126 * 0.04045 / 12.92, 1e-15);
    EXPECT_NEAR(RGB({0, 1, 0}).luminance(), 0.7152, 1e-15);

    // Contrast is (lighter luminance + 0.05) / (darker + 0.05), so white over black gives 1.05 /
    // 0.05 = 21 in either order.
    EXPECT_DOUBLE_EQ(white.contrast(black), 21);
    EXPECT_DOUBLE_EQ(black.contrast(white), 21);
    RGB grey {0.5, 0.5, 0.5};
    EXPECT_EQ(grey.contrast(black), black.contrast(grey));
    EXPECT_EQ(grey.contrast(grey), 1);
}

TEST(RGB, Mixed)
{
    RGB colour {0.2, 0.4, 0.6};
    expectNear(colour.mixed(white, 0.5), {0.6, 0.7, 0.8});
    EXPECT_EQ(colour.mixed(white, 0), colour);
    EXPECT_EQ(colour.mixed(black, 1), black);
    // The amount is clamped to 0 to 1, so 3 acts as 1 and −1 acts as 0.
    EXPECT_EQ(colour.mixed(white, 3), colour.mixed(white, 1));
    EXPECT_EQ(colour.mixed(white, -1), colour);
}

TEST(RGB, ReadableKeepsAColourThatAlreadyReaches)
{
    // A colour that already reaches the minimum comes back unchanged.
    EXPECT_EQ(white.readable(black, 1, 4.5, std::nullopt), white);
    // Drawn faintly the same white no longer reaches, so it is the target itself that comes back.
    EXPECT_EQ(RGB({0.9, 0.9, 0.9}).readable(black, 0.1, 4.5, true), white);
}

TEST(RGB, ReadableFindsTheLeastMixThatReaches)
{
    struct Case {
        const char* name;
        RGB colour;
        RGB backdrop;
        double opacity;
        double minimum;
        std::optional<bool> lighter;
        RGB target;
    };
    // Contrast is measured for the colour blended over the backdrop at the given opacity. When
    // lighter is unset, the direction follows whether the colour is lighter or darker than its
    // backdrop.
    const Case cases[] = {
        {"mid-grey lightened over black", {0.5, 0.5, 0.5}, black, 1, 7, true, white},
        {"white cannot help over white, so black is taken", {0.8, 0.8, 0.8}, white, 1, 3, true, black},
        {"darker than its backdrop goes toward black", {0.3, 0.35, 0.3}, {0.9, 0.9, 0.9}, 1, 7, std::nullopt, black},
        {"lighter than its backdrop goes toward white", {0.3, 0.3, 0.3}, {0.1, 0.1, 0.1}, 1, 7, std::nullopt, white},
        {"opacity above 1 counts as 1", {0.5, 0.5, 0.5}, black, 5, 7, true, white},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RGB result = testCase.colour.readable(testCase.backdrop, testCase.opacity, testCase.minimum, testCase.lighter);
        double steps = mixSteps(testCase.colour, testCase.target, result);
        // A step count strictly between 0 and 2^24 shows the result is a partial mix, neither the
        // colour itself nor the target.
        ASSERT_GT(steps, 0);
        ASSERT_LT(steps, 1 << 24);
        EXPECT_EQ(result, testCase.colour.mixed(testCase.target, steps * bisectionStep));
        auto contrastOver = [&](const RGB& colour) {
            return testCase.backdrop.mixed(colour, testCase.opacity).contrast(testCase.backdrop);
        };
        EXPECT_GE(contrastOver(result), testCase.minimum);
        // One step less must fall short, which shows the mix is the least one on the 2^-24 grid.
        EXPECT_LT(contrastOver(testCase.colour.mixed(testCase.target, (steps - 1) * bisectionStep)), testCase.minimum);
    }
}

TEST(RGB, ReadableReturnsTheExtremeWhenNeitherReaches)
{
    struct Case {
        const char* name;
        RGB colour;
        RGB backdrop;
        double opacity;
        double minimum;
        std::optional<bool> lighter;
        RGB expected;
    };
    const Case cases[] = {
        // Toward black reaches 3 (so white is not tried) but not 4.5, though white would.
        {"black reaches 3 but not the minimum", {0.3, 0.3, 0.3}, {0.4, 0.4, 0.4}, 1, 4.5, std::nullopt, black},
        {"faint drawing: black beats white", {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, 0.1, 7, std::nullopt, black},
        {"invisible: a tie keeps white", {1, 0, 0}, {0.5, 0.5, 0.5}, 0, 2, true, white},
        {"invisible: a tie keeps black", {1, 0, 0}, {0.5, 0.5, 0.5}, 0, 2, false, black},
        {"negative opacity counts as 0", {1, 0, 0}, {0.5, 0.5, 0.5}, -1, 2, false, black},
        {"a minimum above 21", {0.5, 0.5, 0.5}, black, 1, 22, true, white},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // With opacity 0 every colour blends into the backdrop and gives contrast 1 either way, so
        // the tie follows lighter. A minimum above 21 is beyond any colour, and white comes back
        // because lighter asks for it.
        EXPECT_EQ(testCase.colour.readable(testCase.backdrop, testCase.opacity, testCase.minimum, testCase.lighter),
            testCase.expected);
    }
}

}  // namespace
}  // namespace murel
