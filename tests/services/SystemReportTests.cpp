/*
 * Checks the facts SystemReport::basics builds from the bundle, host machine, power source and
 * displays, and how displaysText formats sizes. Fake machine values are fixed, and
 * FixedPowerSource returns whatever reading the test sets.
 */
#include "services/SystemReport.h"

#include "fakes/FakeBundleInfo.h"
#include "fakes/FakeHostMachine.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace murel {
namespace {

// The power source's low-power flag, set by the test.
class FixedPowerSource final : public PowerSource {
public:
    PowerReading read() override { return reading; }
    PowerReading reading;
};

AppBundle bundleWith(JSONValue::Object info, std::vector<std::string> localizations = {"de", "en"})
{
    return {"/usr/bin/murel", std::make_shared<testing::FakeBundleInfo>(std::move(info)), std::move(localizations)};
}

TEST(SystemReport, EightKeysWithoutAGraphicsDevice)
{
    testing::FakeHostMachine machine;
    FixedPowerSource power;
    AppBundle bundle = bundleWith({{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "212"}});
    // Only each frame's size is printed, in whole points, so 1512.5 shows as 1512; displays are
    // joined with '; '.
    std::vector<DisplayInfo> displays {{1, {0, 0, 1512.5, 982}, 120}, {2, {1512, 0, 2560, 1440}, 60}};

    std::map<std::string, std::string> facts = SystemReport::basics(bundle, machine, power, displays);

    // Language is the first listed localization, 'de'.
    std::map<std::string, std::string> expected {
        {"App", "1.4 (212)"},
        {"macOS", machine.system},
        {"Mac", "Test Machine"},
        {"Chip", "Test CPU"},
        {"Memory", "16 GB"},
        {"Displays", "1512\xC3\x97" "982 pt, 120 Hz; 2560\xC3\x97" "1440 pt, 60 Hz"},
        {"Language", "de"},
        {"Low Power Mode", "off"},
    };
    EXPECT_EQ(facts, expected);
}

TEST(SystemReport, MissingValues)
{
    testing::FakeHostMachine machine;
    machine.model.reset();
    machine.processor.reset();
    // One byte short of 16 GiB, so the whole-gigabyte figure truncates to 15.
    machine.memory = 17'179'869'183;
    FixedPowerSource power;
    power.reading.lowPower = true;
    // Setting a GPU name adds a GPU fact beside the eight of the previous test.
    machine.gpu = "llvmpipe";
    // A numeric CFBundleVersion is not used and shows as '?', and the empty localization list
    // makes Language '?'.
    AppBundle bundle = bundleWith({{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", 212}}, {});

    std::map<std::string, std::string> facts = SystemReport::basics(bundle, machine, power, {});

    EXPECT_EQ(facts["App"], "1.4 (?)");
    EXPECT_EQ(facts["Mac"], "?");
    EXPECT_EQ(facts["Chip"], "?");
    EXPECT_EQ(facts["Memory"], "15 GB");
    EXPECT_EQ(facts["Displays"], "");
    EXPECT_EQ(facts["Language"], "?");
    EXPECT_EQ(facts["Low Power Mode"], "on");
    EXPECT_EQ(facts["GPU"], "llvmpipe");
    // Without bundle info both version parts fall back to '?'.
    EXPECT_EQ(SystemReport::basics(AppBundle {}, machine, power, {})["App"], "? (?)");
}

TEST(SystemReport, DisplaySizesOutsideTheNumbersRangeAreHeldToIt)
{
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double width, height;
        const char* expected;
    };
    // Values beyond the 64-bit integer range are held at its ends: infinity and 1e300 go to the
    // maximum, minus infinity to the minimum, while NaN and -0.5 both give 0.
    const Case cases[] = {
        {infinity, 1080, "9223372036854775807\xC3\x97" "1080 pt, 60 Hz"},
        {-infinity, 1e300, "-9223372036854775808\xC3\x97" "9223372036854775807 pt, 60 Hz"},
        {std::nan(""), -0.5, "0\xC3\x97" "0 pt, 60 Hz"},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(SystemReport::displaysText({{1, {0, 0, testCase.width, testCase.height}, 60}}), testCase.expected) << testCase.width;
}

}  // namespace
}  // namespace murel
