/*
 * Exercises ClockFont on top of the FreeType font source. One test serves a real variable font
 * under the adaptive family name and checks that the weight setting changes the digit outlines and
 * metrics. The other relies on the system's regular, monospaced and medium faces to lay out time
 * digits and text lines. The font source is installed globally through
 * ClockFont::installFontSource, so TearDown uninstalls it after every test.
 */
#include "clock/ClockFont.h"
#include "platform/linux/FreeTypeFontSource.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace murel {
namespace {

// When this file is absent, the variable-font test skips rather than fails.
constexpr const char* variableFont = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";

// Serves a real variable font under the clock's adaptive family name.
class RenamingFontSource final : public FontSource {
public:
    // Every face in the file is relabelled with the adaptive family, so ClockFont accepts this
    // file as the adaptive typeface. The other calls pass straight through to the FreeType source.
    std::vector<Entry> facesInFile(const std::string& path) override
    {
        auto entries = real.facesInFile(path);
        for (auto& entry : entries)
            entry.family = ".SF Adaptive Numeric";
        return entries;
    }
    std::optional<FontFace> systemFace(SystemFace which) override { return real.systemFace(which); }
    std::shared_ptr<Font> makeFont(const FontFace& face, double size, const std::map<std::uint32_t, double>& variations,
        const std::vector<std::string>& features) override
    {
        return real.makeFont(face, size, variations, features);
    }

    Linux::FreeTypeFontSource real;
};

class FontFreeTypeTest : public ::testing::Test {
protected:
    // Installation is global, so clearing it here keeps one test's source from leaking into the
    // next.
    void TearDown() override { ClockFont::installFontSource(nullptr, ""); }
};

TEST_F(FontFreeTypeTest, WeightAxisReachesTheGlyphs)
{
    if (!std::filesystem::exists(variableFont))
        GTEST_SKIP() << "fonts-inter-variable is not installed";
    ClockFont::installFontSource(std::make_shared<RenamingFontSource>(), variableFont);
    ASSERT_TRUE(ClockFont::isAvailable(ClockSettings::Typeface::adaptive));

    // The two settings differ only in weight, so any difference in outline comes from the weight
    // axis.
    ClockSettings thin;
    thin.weight = 0.1;
    ClockSettings bold = thin;
    bold.weight = 0.8;
    auto thinTime = ClockFont::timeOutline("10:08", thin, 100);
    auto boldTime = ClockFont::timeOutline("10:08", bold, 100);
    ASSERT_GT(thinTime.size.width, 0);
    // Heavier digits are wider and their strokes thicker, so their ink box grows.
    EXPECT_GT(boldTime.size.width, thinTime.size.width);
    EXPECT_NE(thinTime.path, boldTime.path);
    // Digits stand about as tall as the font's cap height and have a real cell.
    auto metrics = ClockFont::metrics(bold, 100);
    // At size 100: cell above 40, top above 60 and bottom within 2 of zero, so digits sit on the
    // baseline with a plausible height.
    EXPECT_GT(metrics->cell, 40);
    EXPECT_GT(metrics->top, 60);
    EXPECT_NEAR(metrics->bottom, 0, 2);
}

TEST_F(FontFreeTypeTest, SystemFontsTypesetLinesAndTheFallbackDrawsDigits)
{
    auto source = std::make_shared<Linux::FreeTypeFontSource>();
    ClockFont::installFontSource(source, "");
    ASSERT_TRUE(source->systemFace(FontSource::SystemFace::regular));
    ASSERT_TRUE(source->systemFace(FontSource::SystemFace::monospaced));

    ClockSettings clock;
    // At size 120 the time "12:34" must be wider than 120 and taller than 60.
    auto time = ClockFont::timeOutline("12:34", clock, 120);
    EXPECT_GT(time.size.width, 120);
    EXPECT_GT(time.size.height, 60);
    auto box = time.path.boundingBox();
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->minY(), 0, 3);  // round digits overshoot the flat tops a little

    auto font = ClockFont::systemFont(FontSource::SystemFace::medium, 20);
    ASSERT_TRUE(font);
    auto line = ClockFont::lineOutline("Monday, 14 December", font.get());
    EXPECT_GT(line.size.width, 100);
    EXPECT_GT(line.size.height, 10);
    // A blank line has a width but no ink.
    auto blank = ClockFont::lineOutline("   ", font.get());
    EXPECT_GT(blank.size.width, 0);
    EXPECT_TRUE(blank.path.isEmpty());
    // A path that does not exist gives no font and no faces instead of failing the call.
    EXPECT_FALSE(source->makeFont({"/no/such/font.ttf", 0}, 20, {}, {}));
    EXPECT_TRUE(source->facesInFile("/no/such/font.ttf").empty());
}

}  // namespace
}  // namespace murel
