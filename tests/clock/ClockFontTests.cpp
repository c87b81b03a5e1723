/*
 * Tests ClockFont against a FakeFontSource whose numeric collection lists seven faces. The tests
 * cover how settings map to variation axes, and how a face is picked from the collection or from a
 * system font with tabular digits when the collection is missing or will not load. They also cover
 * stretch standing in for a missing height axis, time outlines laid on digit cells with tracking,
 * a capped metrics cache, and OutlineShape scaling into a frame. install(false) passes an empty
 * path, so only the fake's system fonts remain.
 */
#include "clock/ClockFont.h"

#include "fakes/FakeFontSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace murel {
namespace {

using Typeface = ClockSettings::Typeface;
using testing::FakeFontSource;

// Serves as the key into the fake's file table and as the path handed to installFontSource.
constexpr const char* collection = "/fonts/numeric.ttc";

class ClockFontTest : public ::testing::Test {
protected:
    void SetUp() override { install(true); }
    void TearDown() override { ClockFont::installFontSource(nullptr, ""); }

    void install(bool withCollection)
    {
        fonts = std::make_shared<FakeFontSource>();
        // Index 1 has no family name, and index 3 repeats the adaptive family. The family-table
        // test shows index 0 is the face that gets used.
        fonts->files[collection] = {
            {".SF Adaptive Numeric", {collection, 0}},
            {std::nullopt, {collection, 1}},
            {".New York Numeric", {collection, 2}},
            {".SF Adaptive Numeric", {collection, 3}},  // a later face of the same family
            {".ADT Slab Numeric", {collection, 4}},
            {".SF Stencil Numeric", {collection, 5}},
            {".SF Rail Numeric", {collection, 6}},
        };
        ClockFont::installFontSource(fonts, withCollection ? collection : "");
    }

    static ClockSettings settings(Typeface typeface, double weight = 0.5, double width = 0.5, double height = 0.5)
    {
        ClockSettings value;
        value.typeface = typeface;
        value.weight = weight;
        value.width = width;
        value.height = height;
        return value;
    }

    std::shared_ptr<FakeFontSource> fonts;
};

TEST_F(ClockFontTest, VariationValuesFollowTheTypeface)
{
    // Out-of-range inputs are clamped: weight 2 gives 1000, width 3 gives 100, height 4 gives 500
    // and weight -0.3 gives 1. Adaptive at 0.5 gives 500.5 and slab at 1 gives 1000, both fitting
    // a linear span from 1 to 1000. Rail and mono stop lower, mono at 900.
    const std::uint32_t wght = fontTag("wght"), wdth = fontTag("wdth"), hght = fontTag("HGHT");
    struct Case {
        const char* name;
        ClockSettings settings;
        std::map<std::uint32_t, double> expected;
    };
    const Case cases[] = {
        {"adaptive", settings(Typeface::adaptive), {{wght, 500.5}, {wdth, 80}, {hght, 300}}},
        {"newYork", settings(Typeface::newYork), {{wght, 650}, {wdth, 65}, {hght, 300}}},
        {"rail", settings(Typeface::rail), {{wght, 200.5}}},
        {"slab", settings(Typeface::slab, 1), {{wght, 1000}}},
        {"stencil below range", settings(Typeface::stencil, -0.3), {{wght, 1}}},
        {"mono above range", settings(Typeface::mono, 1.7), {{wght, 900}}},
        {"adaptive above range", settings(Typeface::adaptive, 2, 3, 4), {{wght, 1000}, {wdth, 100}, {hght, 500}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto values = ClockFont::variations(test.settings);
        // Comparing sizes first makes any extra axis fail the test, not just a wrong value.
        ASSERT_EQ(values.size(), test.expected.size());
        for (auto [tag, value] : test.expected)
            EXPECT_NEAR(values[tag], value, 1e-9);
    }
}

TEST_F(ClockFontTest, FallbackFontUsesTheSystemFontWithTabularDigits)
{
    install(false);
    // Without the collection only the system-backed mono stays available.
    EXPECT_FALSE(ClockFont::isAvailable(Typeface::adaptive));
    EXPECT_TRUE(ClockFont::isAvailable(Typeface::mono));
    auto values = ClockFont::variations(settings(Typeface::newYork));
    // The fallback keeps weight and width but has no height axis, so newYork's weight becomes
    // 500.5 instead of its 650.
    EXPECT_EQ(values, (std::map<std::uint32_t, double> {{fontTag("wght"), 500.5}, {fontTag("wdth"), 65}}));
    EXPECT_EQ(ClockFont::variations(settings(Typeface::slab)).size(), 1u);

    ASSERT_TRUE(ClockFont::font(settings(Typeface::adaptive), 40));
    ASSERT_EQ(fonts->made.size(), 1u);
    EXPECT_EQ(fonts->made[0].face.file, "/system/regular.ttf");
    // Fallback faces request the "tnum" feature, so every digit takes the same advance.
    EXPECT_EQ(fonts->made[0].features, std::vector<std::string> {"tnum"});

    // A system font that refuses the axes is used plain.
    fonts->unloadableFiles.insert("/system/regular.ttf");
    // The file is now unloadable, so no font is returned. The last request the fake recorded
    // carried no variations.
    EXPECT_FALSE(ClockFont::font(settings(Typeface::adaptive), 40));
    EXPECT_TRUE(fonts->made.back().variations.empty());
}

TEST_F(ClockFontTest, FamilyTableTakesTheFirstFaceOfEachFamilyAndIsReadOnce)
{
    EXPECT_TRUE(ClockFont::isAvailable(Typeface::adaptive));
    EXPECT_TRUE(ClockFont::isAvailable(Typeface::rail));
    ClockFont::font(settings(Typeface::adaptive), 50);
    ASSERT_FALSE(fonts->made.empty());
    // Index 0 is chosen rather than the later index 3. The size is passed through unchanged, and
    // collection faces request no features.
    EXPECT_EQ(fonts->made.back().face, (FontFace {collection, 0}));
    EXPECT_EQ(fonts->made.back().size, 50);
    EXPECT_TRUE(fonts->made.back().features.empty());
    ClockFont::font(settings(Typeface::mono), 50);
    EXPECT_EQ(fonts->made.back().face.file, "/system/mono.ttf");
    // The collection was read once across the availability queries and both font requests.
    EXPECT_EQ(fonts->fileReads, 1);

    // A collection that cannot be read leaves the table empty for good.
    ClockFont::installFontSource(fonts, "/missing.ttc");
    EXPECT_FALSE(ClockFont::isAvailable(Typeface::adaptive));
    EXPECT_FALSE(ClockFont::isAvailable(Typeface::slab));
    EXPECT_EQ(fonts->fileReads, 2);
}

TEST_F(ClockFontTest, ListedFaceThatDoesNotLoadTakesTheWholeFallback)
{
    fonts->unloadableFiles.insert(collection);
    const std::uint32_t wght = fontTag("wght"), wdth = fontTag("wdth");
    struct Case {
        Typeface typeface;
        std::map<std::uint32_t, double> variations;
        double stretch;
    };
    // Once the listed face fails to load, every typeface takes the system regular font with
    // "tnum". Adaptive and newYork get weight 500.5, width 65 and stretch 1.7. Slab and rail keep
    // only the weight, with stretch 1.
    const Case cases[] = {
        {Typeface::adaptive, {{wght, 500.5}, {wdth, 65}}, 1.7},
        {Typeface::newYork, {{wght, 500.5}, {wdth, 65}}, 1.7},
        {Typeface::slab, {{wght, 500.5}}, 1},
        {Typeface::rail, {{wght, 500.5}}, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(int(test.typeface));
        ClockSettings clock = settings(test.typeface);
        EXPECT_FALSE(ClockFont::isAvailable(test.typeface));
        EXPECT_EQ(ClockFont::variations(clock), test.variations);
        EXPECT_DOUBLE_EQ(ClockFont::stretch(clock), test.stretch);
        ASSERT_TRUE(ClockFont::font(clock, 40));
        EXPECT_EQ(fonts->made.back().face.file, "/system/regular.ttf");
        EXPECT_EQ(fonts->made.back().variations, test.variations);
        EXPECT_EQ(fonts->made.back().features, std::vector<std::string> {"tnum"});
    }
    // The fallback digits are stretched as tall as the rule says.
    ClockSettings adaptive = settings(Typeface::adaptive);
    auto metrics = ClockFont::metrics(adaptive, 100);
    EXPECT_DOUBLE_EQ(ClockFont::widestTime(adaptive, 100).height, (metrics->top - metrics->bottom) * 1.7);
    // Whether the face loads is tried once.
    size_t tries = std::count_if(fonts->made.begin(), fonts->made.end(), [](const auto& font) { return font.face.file == collection; });
    EXPECT_EQ(tries, 4u);
}

TEST_F(ClockFontTest, StretchStandsInForAMissingHeightAxis)
{
    struct Case {
        bool collection;
        Typeface typeface;
        double expected;
    };
    // Stretch is 1.7 only for adaptive and newYork without the collection, since those have a
    // height axis there. Slab stays at 1, and with the collection installed both are 1.
    const Case cases[] = {
        {false, Typeface::adaptive, 1.7},
        {false, Typeface::newYork, 1.7},
        {false, Typeface::slab, 1},
        {true, Typeface::adaptive, 1},
        {true, Typeface::newYork, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(::testing::Message() << int(test.typeface) << " collection " << test.collection);
        install(test.collection);
        EXPECT_DOUBLE_EQ(ClockFont::stretch(settings(test.typeface)), test.expected);
    }
}

TEST_F(ClockFontTest, TimesSitOnDigitCellsWithTracking)
{
    const double size = 100;
    // At size 100 the tracking is about -1.316, applied once between each pair of neighbouring
    // characters.
    const double tracking = -size / 76;
    ClockSettings clock = settings(Typeface::adaptive);

    // Without seconds every character keeps its own advance: 1 (50), 2, 3, 4 (60), colon (30).
    auto time = ClockFont::timeOutline("12:34", clock, size);
    // 260 minus 4 × 1.316 ≈ 254.74.
    EXPECT_NEAR(time.size.width, 50 + 60 + 30 + 60 + 60 + 4 * tracking, 1e-9);
    // From the lowest bottom (7 at -2) to the highest top (5 and 7 at 72).
    EXPECT_NEAR(time.size.height, 74, 1e-9);

    clock.showSeconds = true;
    auto withSeconds = ClockFont::timeOutline("12:34:56", clock, size);
    // Every digit takes a full 60 cell: 420 minus 7 × 1.316 ≈ 410.79. This matches widestTime,
    // whose layout with seconds assumes the widest digits.
    EXPECT_NEAR(withSeconds.size.width, 6 * 60 + 2 * 30 + 7 * tracking, 1e-9);
    EXPECT_NEAR(withSeconds.size.width, ClockFont::widestTime(clock, size).width, 1e-9);
    // The narrow 1 is centred in a full cell: its ink starts 5 points in plus 10 of its own.
    auto box = withSeconds.path.boundingBox();
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->minX(), 15, 1e-9);
    // The path is shifted so its top edge sits at y 0.
    EXPECT_NEAR(box->minY(), 0, 1e-9);

    clock.showSeconds = false;
    // Without seconds the widest time assumes four full digit cells plus one colon, so it is at
    // least as wide as any actual time.
    EXPECT_NEAR(ClockFont::widestTime(clock, size).width, 4 * 60 + 30 + 4 * tracking, 1e-9);

    // The pieces are the cached glyphs, placed to make up the same outline.
    ASSERT_EQ(time.pieces.size(), 5u);
    Path rebuilt;
    for (const PlacedPath& piece : time.pieces)
        rebuilt.append(*piece.shape, piece.placement);
    EXPECT_EQ(rebuilt, time.path);
    EXPECT_EQ(time.pieces[0].shape, ClockFont::timeOutline("10:00", clock, size).pieces[0].shape);
}

TEST_F(ClockFontTest, TimesWithOtherCharactersUseTheTightOutline)
{
    ClockSettings clock = settings(Typeface::adaptive);
    // A space and letters push the text off the digit-cell layout, so the result equals outline()
    // at scale 1.
    auto time = ClockFont::timeOutline("1:07 PM", clock, 100);
    auto font = ClockFont::font(clock, 100);
    auto tight = ClockFont::outline("1:07 PM", font.get(), 1);
    EXPECT_EQ(time.size, tight.size);
    // Ink runs from the 1's left edge (10) to the M's right edge (280 + 50): the ceiling of 320.
    EXPECT_GE(time.size.width, 320);
    EXPECT_LE(time.size.width, 321);
    EXPECT_EQ(time.size.height, 72);  // the 7 spans -2 to 70
    auto box = time.path.boundingBox();
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->minX(), 0, 1e-9);
    EXPECT_NEAR(box->minY(), 0, 1e-9);

    // Text without ink has no outline.
    EXPECT_EQ(ClockFont::outline("   ", font.get(), 1), ClockFont::Outline {});
}

TEST_F(ClockFontTest, StretchLengthensTheFallbackDigits)
{
    install(false);
    ClockSettings clock = settings(Typeface::adaptive, 0.5, 1, 0.5);
    // The fallback is stretched vertically: 74 × 1.7 = 125.8.
    EXPECT_NEAR(ClockFont::timeOutline("10:00", clock, 100).size.height, 74 * 1.7, 1e-9);
    EXPECT_NEAR(ClockFont::widestTime(clock, 100).height, 74 * 1.7, 1e-9);
}

TEST_F(ClockFontTest, MetricsCacheEmptiesBeforeItOverflows)
{
    ClockSettings clock = settings(Typeface::adaptive);
    // Sizes 40 to 71 make 32 distinct entries, which fills the cache.
    for (int step = 0; step < 32; ++step)
        ClockFont::metrics(clock, 40 + step);
    EXPECT_EQ(ClockFont::cachedMetricsCount(), 32u);
    ClockFont::metrics(clock, 40);  // a hit adds nothing
    EXPECT_EQ(ClockFont::cachedMetricsCount(), 32u);
    // A 33rd distinct key clears the cache before it is stored, which leaves one entry.
    ClockFont::metrics(clock, 200);
    EXPECT_EQ(ClockFont::cachedMetricsCount(), 1u);

    // Axes the typeface lacks do not make new entries.
    ClockSettings rail = settings(Typeface::rail, 0.5, 0.1, 0.1);
    ClockSettings otherRail = settings(Typeface::rail, 0.5, 0.9, 0.9);
    EXPECT_EQ(ClockFont::metrics(rail, 60), ClockFont::metrics(otherRail, 60));
}

TEST_F(ClockFontTest, SizesThatCannotBeDrawnGiveEmptyOutlines)
{
    ClockSettings clock = settings(Typeface::adaptive);
    // Zero, negative, NaN and infinite sizes give an empty outline and an empty size rather than a
    // failure.
    for (double size : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(ClockFont::timeOutline("12:00", clock, size), ClockFont::Outline {});
        EXPECT_EQ(ClockFont::widestTime(clock, size), Size {});
    }
}

TEST_F(ClockFontTest, LineOutlinesKeepTheTypographicBox)
{
    auto font = ClockFont::systemFont(FontSource::SystemFace::medium, 10);
    auto line = ClockFont::lineOutline("Mo, 7", font.get());
    // Advances sum to 22 for M, o, comma, space and 7. The height of 7 is the typographic box, not
    // the ink.
    EXPECT_NEAR(line.size.width, 5.5 + 5.5 + 2.5 + 2.5 + 6, 1e-9);
    EXPECT_NEAR(line.size.height, 7, 1e-9);
    // The comma's descender hangs below the box.
    auto box = line.path.boundingBox();
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->maxY(), 7 + 1.5, 1e-9);
}

TEST(ClockFontConfiguration, EnvironmentOverridesTheBuildsCollection)
{
    // POSIX setenv and unsetenv. Once the variable is removed, the path reverts to some other,
    // built-in value.
    setenv("MUREL_NUMERIC_FONT_COLLECTION", "/fonts/other.ttc", 1);
    EXPECT_EQ(ClockFont::configuredCollectionPath(), "/fonts/other.ttc");
    unsetenv("MUREL_NUMERIC_FONT_COLLECTION");
    EXPECT_NE(ClockFont::configuredCollectionPath(), "/fonts/other.ttc");
}

TEST(OutlineShape, ScalesIntoItsFrame)
{
    Path square;
    square.moveTo({0, 0});
    square.lineTo({100, 0});
    square.lineTo({100, 50});
    square.close();

    // A zero natural width or height gives an empty path, so the scale never divides by zero.
    EXPECT_TRUE((OutlineShape {square, {0, 50}}).pathIn({0, 0, 100, 50}).isEmpty());
    EXPECT_TRUE((OutlineShape {square, {100, 0}}).pathIn({0, 0, 100, 50}).isEmpty());

    // Infinite overflow: the height alone decides, and a centred outline overhangs both sides equally.
    OutlineShape wide {square, {100, 50}, OutlineShape::Alignment::center, std::numeric_limits<double>::infinity()};
    // The scale is set by height: 100 / 50 = 2, so the outline is 200 wide. Centred in a 60-wide
    // frame starting at 10, it runs from -60 to 140, overhanging by 70 on each side.
    auto box = wide.pathIn({10, 20, 60, 100}).boundingBox();
    ASSERT_TRUE(box);
    EXPECT_DOUBLE_EQ(box->width, 200);
    EXPECT_DOUBLE_EQ(box->minX() - 10, -70);
    EXPECT_DOUBLE_EQ(box->maxX() - 70, 70);
    EXPECT_DOUBLE_EQ(box->minY(), 20);

    // Limited overflow caps the scale by the width; trailing aligns to the right edge.
    OutlineShape trailing {square, {100, 50}, OutlineShape::Alignment::trailing, 10};
    // Height alone would give width 200. The overflow limit holds it to 100 in this 80-wide frame,
    // and trailing alignment puts its right edge at the frame's edge, 80.
    auto trailingBox = trailing.pathIn({0, 0, 80, 100}).boundingBox();
    ASSERT_TRUE(trailingBox);
    EXPECT_DOUBLE_EQ(trailingBox->width, 100);
    EXPECT_DOUBLE_EQ(trailingBox->maxX(), 80);
}

}  // namespace
}  // namespace murel
