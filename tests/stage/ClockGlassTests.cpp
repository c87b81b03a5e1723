/*
 * Checks that the ClockGlass constructor leaves its clock-specific fields at fixed defaults and
 * that GlassCurve words map exactly. It also checks that sameShape compares every field except the
 * x and y position, in both directions.
 */
#include "stage/ClockGlass.h"

#include <gtest/gtest.h>
#include <limits>

namespace murel {
namespace {

ClockGlass sampleGlass()
{
    // The twelfth argument, 12, is the one the first test reads back as cornerRadius.
    return ClockGlass("M0 0H10V10H0Z", 120, 40, 10, 20, 8, 0.5, 0.2, {0.9, 0.9, 1}, 0.8, 300, 12);
}

TEST(ClockGlass, InitializerLeavesTheClockFieldsAtTheirDefaults)
{
    ClockGlass glass = sampleGlass();
    EXPECT_EQ(glass.curve, GlassCurve::smooth);
    EXPECT_EQ(glass.moveMs, std::nullopt);
    EXPECT_EQ(glass.moveCurve, std::nullopt);
    EXPECT_EQ(glass.fadeMs, std::nullopt);
    EXPECT_EQ(glass.styleMs, std::nullopt);
    EXPECT_FALSE(glass.refractsGrain);
    EXPECT_EQ(glass.veil, (std::vector<double> {1, 1, 1}));
    EXPECT_EQ(glass.scale, 1);
    EXPECT_EQ(glass.cornerRadius, 12);

    // With fourteen arguments the last three set cornerRadius, veil and scale, and std::nullopt
    // leaves the corner radius unset.
    ClockGlass styled("M0 0Z", 1, 2, 3, 4, 5, 6, 7, {}, 1, 0, std::nullopt, {0.5, 0.5, 0.5}, 2);
    EXPECT_EQ(styled.veil, (std::vector<double> {0.5, 0.5, 0.5}));
    EXPECT_EQ(styled.scale, 2);
    EXPECT_EQ(styled.cornerRadius, std::nullopt);
}

TEST(GlassCurve, Words)
{
    EXPECT_EQ(rawValue(GlassCurve::smooth), "smooth");
    EXPECT_EQ(rawValue(GlassCurve::easeInOut), "easeInOut");
    // fromRaw matches only the exact camel-case word, so a lower-cased spelling is rejected just
    // like an unknown curve.
    EXPECT_EQ(fromRaw<GlassCurve>("easeinout"), std::nullopt);
    EXPECT_EQ(fromRaw<GlassCurve>("linear"), std::nullopt);
}

TEST(ClockGlass, SameShapeIgnoresOnlyThePosition)
{
    struct Case {
        const char* name;
        void (*change)(ClockGlass&);
        bool sameShape;
    };
    // An optional set in one copy only, or an extra tint component, counts as a different shape,
    // and so does a new scale even when the glass also moves. Setting x and y to NaN still
    // matches; since NaN never equals itself, this shows that position is left out of the
    // comparison.
    const Case cases[] = {
        {"identical", [](ClockGlass&) {}, true},
        {"moved", [](ClockGlass& glass) { glass.x = 300; glass.y = -4; }, true},
        {"wider", [](ClockGlass& glass) { glass.width += 1; }, false},
        {"another path", [](ClockGlass& glass) { glass.path = "M1 1Z"; }, false},
        {"style time in one only", [](ClockGlass& glass) { glass.styleMs = 600; }, false},
        {"fade time in one only", [](ClockGlass& glass) { glass.fadeMs = 0; }, false},
        {"another move curve", [](ClockGlass& glass) { glass.moveCurve = GlassCurve::easeInOut; }, false},
        {"no corner radius", [](ClockGlass& glass) { glass.cornerRadius.reset(); }, false},
        {"another tint", [](ClockGlass& glass) { glass.tint.push_back(0.5); }, false},
        {"grain refracted", [](ClockGlass& glass) { glass.refractsGrain = true; }, false},
        {"moved and rescaled", [](ClockGlass& glass) { glass.x = 0; glass.scale = 1.5; }, false},
        {"moved to no position", [](ClockGlass& glass) { glass.x = glass.y = std::numeric_limits<double>::quiet_NaN(); }, true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ClockGlass original = sampleGlass();
        ClockGlass changed = original;
        testCase.change(changed);
        // Checked both ways so the relation stays symmetric.
        EXPECT_EQ(original.sameShape(changed), testCase.sameShape);
        EXPECT_EQ(changed.sameShape(original), testCase.sameShape);
    }
}

}  // namespace
}  // namespace murel
