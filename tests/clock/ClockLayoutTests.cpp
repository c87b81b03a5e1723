/*
 * Checks how a clock is sized against a screen: the screen scale factor, the room a screen leaves,
 * the natural size of digits plus date, and the largest size that fits. It also checks that date
 * lines are cached per text and how fonts are chosen. Every test runs against a fake font source
 * that the fixture installs before the test and removes after it. Widths and heights therefore
 * come from the fake's metrics, and each expectation is written as a formula over those measured
 * sizes rather than as a fixed pixel value.
 */
#include "clock/ClockLayout.h"

#include "fakes/FakeFontSource.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

using Layout = ClockSettings::Layout;
using Surface = ClockSettings::Surface;

// Zero seconds since the reference date. Every date text in this file is built from this one day,
// so the measured date sizes do not change from test to test.
const Date monday {0};  // 2001-01-01

class ClockLayoutTest : public ::testing::Test {
protected:
    // Each test gets a fresh fake source, so measurements never depend on the fonts a machine has
    // installed.
    void SetUp() override { ClockFont::installFontSource(std::make_shared<testing::FakeFontSource>(), ""); }
    void TearDown() override { ClockFont::installFontSource(nullptr, ""); }

    // Starts from default settings and changes only the fields that the layout rules read.
    static ClockSettings clock(Layout layout, Surface surface, bool showDate, double size = 100)
    {
        ClockSettings settings;
        settings.layout = layout;
        settings.surface = surface;
        settings.showDate = showDate;
        settings.size = size;
        return settings;
    }
    static Size dateSize(const ClockSettings& settings)
    {
        // Gives the date line's size at the layout size, in the current locale. The expectations
        // below scale it by each layout's date font.
        return ClockLayout::dateLine(settings.dateText(monday, ClockLayout::currentLocale())).size;
    }
};

TEST_F(ClockLayoutTest, ScreenScaleAndRoom)
{
    struct Case {
        double height;
        double scale;
    };
    // The expected scales pin the ends. Heights of zero or below fall back to 1, 450 gives 0.75,
    // and both 1800 and 2400 give 2. So 2 is the highest scale, and 1080 sits on height / 900.
    for (const Case& test : {Case {0, 1}, Case {-20, 1}, Case {450, 0.75}, Case {900, 1}, Case {1800, 2}, Case {2400, 2}}) {
        SCOPED_TRACE(test.height);
        EXPECT_DOUBLE_EQ(ClockLayout::screenScale(test.height), test.scale);
    }
    EXPECT_DOUBLE_EQ(ClockLayout::screenScale(1080), 1.2);
    // On a 1920 by 1080 screen the room is 1460 by 744, which is the area the fit tests below
    // compare natural sizes against.
    Size room = ClockLayout::room({1920, 1080});
    EXPECT_DOUBLE_EQ(room.width, 1460);
    EXPECT_DOUBLE_EQ(room.height, 744);
    EXPECT_EQ(ClockLayout::referenceScreen({1920, 1080}), (Size {1600, 900}));
}

TEST_F(ClockLayoutTest, NaturalSizeAddsDatePaddingAndGaps)
{
    // Twice size × 5/19. For size 100 that is about 52.63, added once to each axis of the panel.
    const double padding = 2 * 100 * 5.0 / 19.0;
    ClockSettings panel = clock(Layout::large, Surface::panel, false);
    Size digits = ClockFont::widestTime(panel, 100);
    Size natural = ClockLayout::naturalSize(panel, monday);
    EXPECT_NEAR(natural.width, digits.width + padding, 1e-9);
    EXPECT_NEAR(natural.height, digits.height + padding, 1e-9);

    // Compact with the date beside: digits at 30, date font 15.
    ClockSettings beside = clock(Layout::compact, Surface::glyphs, true);
    Size compactDigits = ClockFont::widestTime(beside, 100);
    Size date = dateSize(beside);
    // Maps the date line, measured at dateLayoutSize, onto the compact date font of 15.
    double k = 15 / ClockLayout::dateLayoutSize;
    Size besideSize = ClockLayout::naturalSize(beside, monday);
    // Digits at 0.3 of their size, then a gap of 30 × 0.25 = 7.5, then the scaled date. The height
    // is whichever of the two is taller.
    EXPECT_NEAR(besideSize.width, compactDigits.width * 0.3 + 30 * 0.25 + date.width * k, 1e-9);
    EXPECT_NEAR(besideSize.height, std::max(compactDigits.height * 0.3, date.height * k), 1e-9);

    // Large layout stacks the date over the digits.
    ClockSettings stacked = clock(Layout::large, Surface::solid, true);
    Size largeDate = dateSize(stacked);
    // The large layout's date font is size × 3/19, about 15.79 at size 100.
    double largeK = 100 * 3.0 / 19.0 / ClockLayout::dateLayoutSize;
    Size stackedSize = ClockLayout::naturalSize(stacked, monday);
    EXPECT_NEAR(stackedSize.width, std::max(digits.width, largeDate.width * largeK), 1e-9);
    // The gap between date and digits is size × 4/19, about 21.05 at size 100.
    EXPECT_NEAR(stackedSize.height, digits.height + 100 * 4.0 / 19.0 + largeDate.height * largeK, 1e-9);
}

TEST_F(ClockLayoutTest, MaximumAndFittedSizes)
{
    ClockSettings large = clock(Layout::large, Surface::panel, true, 250);
    // A big screen takes the largest size; a chosen size that fits is kept as it is.
    EXPECT_EQ(ClockLayout::maximumSize(large, {3840, 2160}, monday), 320);
    // The chosen 250 lies under the maximum of 320, so fitted leaves it alone.
    EXPECT_EQ(ClockLayout::fitted(large, {3840, 2160}, monday).size, 250);
    large.size = 12.5;
    // A size below the range is raised to the large layout's lower bound of 60 even when the
    // screen has room to spare.
    EXPECT_EQ(ClockLayout::fitted(large, {3840, 2160}, monday).size, 60);

    // A screen too small for the minimum gets the minimum, unrounded.
    ClockSettings compact = clock(Layout::compact, Surface::panel, true, 300);
    // 28 / 0.3 is the compact lower bound. It is returned as it is, not floored, even though it
    // cannot fit a 100 by 100 screen.
    EXPECT_EQ(ClockLayout::maximumSize(compact, {100, 100}, monday), 93.33333333333334);
    EXPECT_EQ(ClockLayout::fitted(compact, {100, 100}, monday).size, 93.33333333333334);

    // In between, the largest whole size that fits.
    large.size = 320;
    const Size screen {600, 600};
    double maximum = ClockLayout::maximumSize(large, screen, monday);
    // Inside the range the maximum is a whole number.
    EXPECT_EQ(maximum, std::floor(maximum));
    EXPECT_GT(maximum, 60);
    EXPECT_LT(maximum, 320);
    Size room = ClockLayout::room(screen);
    // Applies the same test that the maximum must pass: the natural size lies inside the room on
    // both axes.
    auto fits = [&](double size) {
        ClockSettings sized = large;
        sized.size = size;
        Size natural = ClockLayout::naturalSize(sized, monday);
        return natural.width <= room.width && natural.height <= room.height;
    };
    EXPECT_TRUE(fits(maximum));
    // One size step larger must overflow, which proves the maximum is the largest whole size that
    // fits.
    EXPECT_FALSE(fits(maximum + 1));
    EXPECT_EQ(ClockLayout::fitted(large, screen, monday).size, maximum);
}

TEST_F(ClockLayoutTest, RenderedSizeFollowsTheScreenHeight)
{
    ClockSettings settings = clock(Layout::large, Surface::panel, true, 200);
    // On the reference screen the rendered size is exactly the natural size.
    Size reference = ClockLayout::renderedSize(settings, {1600, 900}, monday);
    EXPECT_EQ(reference, ClockLayout::naturalSize(settings, monday));
    // Twice the reference height doubles both axes.
    Size doubled = ClockLayout::renderedSize(settings, {3200, 1800}, monday);
    EXPECT_NEAR(doubled.width, 2 * reference.width, 1e-9);
    EXPECT_NEAR(doubled.height, 2 * reference.height, 1e-9);
}

TEST_F(ClockLayoutTest, DateLineIsBuiltOncePerText)
{
    // The build counter keeps counting across tests, so the test measures builds from where the
    // counter already stood.
    size_t before = ClockLayout::dateLineBuilds();
    auto first = ClockLayout::dateLine("Monday, 1 January");
    // The same text a second time comes from the cache: the result is equal and the counter does
    // not move.
    auto again = ClockLayout::dateLine("Monday, 1 January");
    EXPECT_EQ(first, again);
    EXPECT_EQ(ClockLayout::dateLineBuilds(), before + 1);
    auto other = ClockLayout::dateLine("Tuesday, 2 January");
    EXPECT_NE(other.size, first.size);
    EXPECT_EQ(ClockLayout::dateLineBuilds(), before + 2);
}

TEST_F(ClockLayoutTest, DateFallsBackPerScriptWhileTheTimeKeepsItsFace)
{
    // This source replaces the one from SetUp so that its list of made fonts can be inspected;
    // TearDown still removes it.
    auto fonts = std::make_shared<testing::FakeFontSource>();
    ClockFont::installFontSource(fonts, "");
    ClockLayout::dateLine("1\u6708 1\u65E5");
    ASSERT_FALSE(fonts->made.empty());
    // The date text needs a fallback face for its script, made as a text font.
    EXPECT_TRUE(fonts->made.back().text);
    EXPECT_EQ(fonts->made.back().face.file, "/system/medium.ttf");
    // The time outline that follows makes a font that is not a text font, so the digits keep their
    // own face.
    ClockFont::timeOutline("12:34", ClockSettings {}, 100);
    EXPECT_FALSE(fonts->made.back().text);
}

}  // namespace
}  // namespace murel
