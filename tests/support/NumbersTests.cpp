/*
 * Checks the Numbers helpers that turn doubles and int64 values into text and back. format writes
 * the shortest text that reads back to the same double, or a fixed number of decimals when one is
 * given. The parse functions accept only the whole text, with no space, leading plus or prefix.
 * wholePart truncates toward zero and clamps to the int64 range. All of these must ignore the C
 * numeric locale.
 */
#include "support/Numbers.h"

#include "fakes/ScopedNumericLocale.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace murel {
namespace {

TEST(Numbers, FormatsShortestRoundTripText)
{
    struct Case {
        double value;
        const char* text;
    };
    // 0.30000000000000004 needs all seventeen of its significant digits to read back as the same
    // double, while 0.1 needs only one.
    const Case cases[] = {{0.1, "0.1"}, {60, "60"}, {-2.5, "-2.5"}, {1e21, "1e+21"}, {0.30000000000000004, "0.30000000000000004"}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        EXPECT_EQ(Numbers::format(testCase.value), testCase.text);
        EXPECT_EQ(Numbers::parseDouble(testCase.text), testCase.value);
    }
    EXPECT_EQ(Numbers::format(12.345, 1), "12.3");
    EXPECT_EQ(Numbers::format(2.0, 2), "2.00");
    EXPECT_EQ(Numbers::format(std::int64_t {-9223372036854775807 - 1}), "-9223372036854775808");
}

TEST(Numbers, FixedFormatOfAHugeNumberIsStillANumber)
{
    // Fixed format with 300 decimals turns 1e308 into a text of over 600 digits, and reading it
    // must still give exactly 1e308.
    std::string text = Numbers::format(1e308, 300);
    auto parsed = Numbers::parseDouble(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, 1e308);
}

TEST(Numbers, ParsingTakesOnlyTheWholeText)
{
    for (const char* text : {"", " 1", "1 ", "1,5", "1.5x", "+1", "0x10"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Numbers::parseDouble(text));
        EXPECT_FALSE(Numbers::parseInt64(text));
    }
    EXPECT_FALSE(Numbers::parseInt64("1.5"));
    // This is 2^63, one past the int64 maximum.
    EXPECT_FALSE(Numbers::parseInt64("9223372036854775808"));
    EXPECT_EQ(Numbers::parseInt64("-42"), -42);
}

TEST(Numbers, WholePartTruncatesAndStaysInRange)
{
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t smallest = std::numeric_limits<std::int64_t>::min();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        std::int64_t whole;
    };
    // NaN maps to 0, and infinities and other out-of-range values clamp to the int64 ends. The
    // literal 9007199254740993.0 is already 2^53 as a double, so its whole part is
    // 9007199254740992.
    const Case cases[] = {
        {1920.9, 1920},
        {-0.5, 0},
        {-3.7, -3},
        {std::nan(""), 0},
        {infinity, largest},
        {-infinity, smallest},
        {1e300, largest},
        {-1e300, smallest},
        {9223372036854775807.0, largest},
        {-9223372036854775808.0, smallest},
        {9007199254740993.0, 9007199254740992},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Numbers::wholePart(c.value), c.whole);
    }
}

TEST(Numbers, IgnoreACommaLocale)
{
    testing::ScopedNumericLocale commaLocale;
    if (!commaLocale.switched())
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    std::string written = Numbers::format(0.5);
    std::string fixed = Numbers::format(0.25, 2);
    auto parsed = Numbers::parseDouble("0.5");
    // Under a decimal-comma locale, "0,5" must still be refused.
    auto comma = Numbers::parseDouble("0,5");
    EXPECT_EQ(written, "0.5");
    EXPECT_EQ(fixed, "0.25");
    EXPECT_EQ(parsed, 0.5);
    EXPECT_FALSE(comma);
}

}  // namespace
}  // namespace murel
