#include "clock/ClockFont.h"
#include "clock/ClockLayout.h"
#include "linux/clock/FreeTypeFontSource.h"
#include "linux/clock/TextRuns.h"

#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <filesystem>

namespace murel {
namespace Linux {
void PrintTo(const TextRun& run, std::ostream* out)
{
    *out << "{" << run.start << ", " << run.length << ", font " << run.font << (run.rightToLeft ? ", rtl}" : "}");
}
}  // namespace Linux
namespace {

constexpr const char* variableFont = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
// Chinese, Japanese and Korean; Devanagari. The system font beside them covers Latin only.
constexpr const char* hanFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr const char* devanagariFont = "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf";

// Serves a real variable font under the clock's adaptive family name.
class RenamingFontSource final : public FontSource {
public:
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
    std::shared_ptr<Font> makeTextFont(const FontFace& face, double size, const std::map<std::uint32_t, double>& variations,
        const std::vector<std::string>& features) override
    {
        return real.makeTextFont(face, size, variations, features);
    }

    Linux::FreeTypeFontSource real;
};

class FontFreeTypeTest : public ::testing::Test {
protected:
    void TearDown() override { ClockFont::installFontSource(nullptr, ""); }
};

TEST_F(FontFreeTypeTest, WeightAxisReachesTheGlyphs)
{
    if (!std::filesystem::exists(variableFont))
        GTEST_SKIP() << "fonts-inter-variable is not installed";
    ClockFont::installFontSource(std::make_shared<RenamingFontSource>(), variableFont);
    ASSERT_TRUE(ClockFont::isAvailable(ClockSettings::Typeface::adaptive));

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
    EXPECT_FALSE(source->makeFont({"/no/such/font.ttf", 0}, 20, {}, {}));
    EXPECT_TRUE(source->facesInFile("/no/such/font.ttf").empty());
}

// Byte offsets of the characters of a line that should leave ink (not spaces).
std::vector<size_t> inkedCharacters(const std::string& text)
{
    std::vector<size_t> offsets;
    int32_t offset = 0;
    while (offset < int32_t(text.size())) {
        int32_t start = offset;
        UChar32 character = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, int32_t(text.size()), character);
        if (!u_isUWhiteSpace(character))
            offsets.push_back(size_t(start));
    }
    return offsets;
}

TEST_F(FontFreeTypeTest, DatesInEveryScriptHaveInkForEveryCharacter)
{
    if (!std::filesystem::exists(hanFont) || !std::filesystem::exists(devanagariFont))
        GTEST_SKIP() << "fonts-wqy-microhei and fonts-lohit-deva are not installed";
    ClockFont::installFontSource(std::make_shared<Linux::FreeTypeFontSource>(), "");
    auto font = ClockLayout::dateFont(ClockLayout::dateLayoutSize);
    ASSERT_TRUE(font);
    const Date monday {0};
    for (const char* locale : {"ja_JP", "zh_CN", "ko_KR", "hi_IN", "en_US"}) {
        for (auto layout : {ClockSettings::Layout::large, ClockSettings::Layout::compact}) {
            ClockSettings settings;
            settings.layout = layout;
            std::string text = settings.dateText(monday, locale);
            SCOPED_TRACE(std::string(locale) + " " + text);
            ASSERT_FALSE(text.empty());
            Font::Line line = font->typeset(text);
            // Each character is drawn by the glyphs of the cluster it falls in, and a glyph the
            // face lacks (a missing character) has no outline.
            for (size_t offset : inkedCharacters(text)) {
                std::optional<size_t> cluster;
                for (const Font::Glyph& glyph : line.glyphs)
                    if (glyph.cluster <= offset && (!cluster || glyph.cluster > *cluster))
                        cluster = glyph.cluster;
                ASSERT_TRUE(cluster) << "character at " << offset;
                for (const Font::Glyph& glyph : line.glyphs) {
                    if (glyph.cluster == *cluster) {
                        EXPECT_TRUE(glyph.outline) << "character at " << offset;
                    }
                }
            }
            // Runs sit one after another: the line's ink spans its width.
            auto outline = ClockFont::lineOutline(text, font.get());
            auto box = outline.path.boundingBox();
            ASSERT_TRUE(box);
            EXPECT_GT(box->width, 0.8 * outline.size.width);
            EXPECT_LE(box->maxX(), outline.size.width + 1);
        }
    }
}

TEST_F(FontFreeTypeTest, AClusterWithAMarkNoFaceHasIsDrawnByTheFaceOfItsBase)
{
    if (!std::filesystem::exists(devanagariFont))
        GTEST_SKIP() << "fonts-lohit-deva is not installed";
    ClockFont::installFontSource(std::make_shared<Linux::FreeTypeFontSource>(), "");
    auto font = ClockLayout::dateFont(ClockLayout::dateLayoutSize);
    ASSERT_TRUE(font);
    // KA with a Vedic tone mark that no installed face has.
    Font::Line line = font->typeset("\u0915\u1CD0");
    ASSERT_FALSE(line.glyphs.empty());
    EXPECT_TRUE(std::any_of(line.glyphs.begin(), line.glyphs.end(), [](const Font::Glyph& glyph) { return glyph.outline.has_value(); }));
}

TEST_F(FontFreeTypeTest, RightToLeftDatesKeepTheirDigitsLeftToRight)
{
    ClockFont::installFontSource(std::make_shared<Linux::FreeTypeFontSource>(), "");
    auto font = ClockLayout::dateFont(ClockLayout::dateLayoutSize);
    ASSERT_TRUE(font);
    // The day 14 in Hebrew, Arabic (Arabic-Indic digits) and Urdu: the first digit sits left.
    struct Case {
        const char* name;
        std::string text;
        size_t firstLetter, firstDigit, secondDigit;
    };
    const Case cases[] = {
        {"hebrew", "\u05D9\u05D5\u05DD \u05D7\u05DE\u05D9\u05E9\u05D9, 14 \u05D1\u05D3\u05E6\u05DE\u05D1\u05E8", 0, 19, 20},
        {"arabic", "\u0627\u0644\u062E\u0645\u064A\u0633\u060C \u0661\u0664 \u062F\u064A\u0633\u0645\u0628\u0631", 0, 15, 17},
        {"urdu", "\u062C\u0645\u0639\u0631\u0627\u062A\u060C 14 \u062F\u0633\u0645\u0628\u0631", 0, 15, 16},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Font::Line line = font->typeset(test.text);
        auto x = [&](size_t cluster) -> std::optional<double> {
            for (const Font::Glyph& glyph : line.glyphs)
                if (glyph.cluster == cluster)
                    return glyph.position.x;
            return std::nullopt;
        };
        auto first = x(test.firstDigit), second = x(test.secondDigit), letter = x(test.firstLetter);
        ASSERT_TRUE(first && second && letter);
        EXPECT_LT(*first, *second);
        // The paragraph runs right to left: the first word is at the right end.
        EXPECT_GT(*letter, *second);
    }
}

TEST(FontFallbackRuns, DisplayOrderFollowsTheBidirectionalLevels)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<Linux::TextRun> runs;
        std::vector<Linux::TextRun> expected;
    };
    const Case cases[] = {
        {"left to right untouched", "Mon 14", {{0, 4, 0}, {4, 2, 1}}, {{0, 4, 0}, {4, 2, 1}}},
        // Hebrew letter, space, digits, space, letter: the digits stay a left-to-right piece.
        {"digits in a right-to-left line", "\u05D0 14 \u05D1", {{0, 8, 0}}, {{5, 3, 0, true}, {3, 2, 0, false}, {0, 3, 0, true}}},
        // A font change inside the right-to-left text keeps both pieces in reverse order.
        {"font change right to left", "\u05D0\u05D1", {{0, 2, 0}, {2, 2, 1}}, {{2, 2, 1, true}, {0, 2, 0, true}}},
        {"invalid bytes right to left", "\u05D0\xFF", {{0, 3, 0}}, {{0, 3, 0, true}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Linux::inDisplayOrder(test.text, test.runs), test.expected);
    }
}

TEST(FontFallbackRuns, GraphemeClustersStayInOneRun)
{
    // Latin letters and spaces in face 0; everything else in face 1, unless a cluster mixes.
    auto chooseFont = [](std::span<const char32_t> characters) -> size_t {
        bool latin = std::all_of(characters.begin(), characters.end(), [](char32_t c) { return c < 0x80; });
        return latin ? 0 : 1;
    };
    struct Case {
        const char* name;
        std::string text;
        std::vector<Linux::TextRun> expected;
    };
    const Case cases[] = {
        {"one face", "Mon 1", {{0, 5, 0}}},
        {"scripts alternate", "1\u6708 1", {{0, 1, 0}, {1, 3, 1}, {4, 2, 0}}},
        // "e" with a combining acute: the mark keeps its base in face 1.
        {"combining mark", "de\u0301j", {{0, 1, 0}, {1, 3, 1}, {4, 1, 0}}},
        // Devanagari: a consonant with a vowel sign, then a virama cluster, all in one run.
        {"devanagari", "\u0938\u094B\u092E \u0915\u094D\u0937", {{0, 9, 1}, {9, 1, 0}, {10, 9, 1}}},
        // A joiner alone goes with the cluster before it.
        {"joiner", "a\u200Db", {{0, 5, 0}}},
        // Bytes that are no UTF-8 still belong to some run.
        {"invalid bytes", "a\xFF\xC3" "b", {{0, 1, 0}, {1, 2, 1}, {3, 1, 0}}},
        {"empty", "", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Linux::splitIntoRuns(test.text, chooseFont), test.expected);
    }
}

}  // namespace
}  // namespace murel
