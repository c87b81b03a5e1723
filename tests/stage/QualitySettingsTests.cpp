/*
 * Checks QualitySettings' frame-rate rules: the fixed choices, which of them a display's rate
 * offers, and how a requested cap and the display rate combine into the cap that is sent and the
 * wish for high refresh.
 */
#include "stage/QualitySettings.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

// Default settings with only the two rates set, so each case varies nothing else.
QualitySettings cappedAt(std::int64_t maxFps, std::int64_t displayMaxFps)
{
    QualitySettings settings;
    settings.maxFps = maxFps;
    settings.displayMaxFps = displayMaxFps;
    return settings;
}

TEST(QualitySettings, FpsChoices)
{
    EXPECT_EQ(std::vector<std::int64_t>(QualitySettings::fpsChoices.begin(), QualitySettings::fpsChoices.end()),
        (std::vector<std::int64_t> {30, 60, 120}));
}

TEST(QualitySettings, AvailableFps)
{
    struct Case {
        const char* name;
        std::int64_t displayMaxFps;
        bool highRefreshSupported;
        std::vector<std::int64_t> expected;
    };
    // Every case offers 30, even at 24 Hz or with no rate. 60 needs a display of at least 60. 120
    // needs at least 120 Hz plus high-refresh support, so 120 Hz without support stops at 60, and
    // 119 Hz with support also stops at 60.
    const Case cases[] = {
        {"below 30 still offers 30", 24, true, {30}},
        {"no display rate", 0, false, {30}},
        {"exactly 30", 30, false, {30}},
        {"just below 60", 59, true, {30}},
        {"60 Hz", 60, true, {30, 60}},
        {"120 Hz without high refresh", 120, false, {30, 60}},
        {"120 Hz with high refresh", 120, true, {30, 60, 120}},
        {"just below 120", 119, true, {30, 60}},
        {"144 Hz with high refresh", 144, true, {30, 60, 120}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(QualitySettings::availableFps(testCase.displayMaxFps, testCase.highRefreshSupported), testCase.expected);
    }
}

TEST(QualitySettings, EffectiveMaxFpsAndHighRefresh)
{
    struct Case {
        const char* name;
        std::int64_t maxFps;
        std::int64_t displayMaxFps;
        std::int64_t effective;
        bool wantsHighRefresh;
    };
    // A request outside the choices (90, 0, -60) counts as 30, and the cap is the smaller of the
    // request and the display rate, with a rate of 0 or less counting as 1. High refresh is wanted
    // in these cases only when 120 is asked for and the display runs above 60, so 120 on 61 Hz
    // gives a cap of 61 and still wants it.
    const Case cases[] = {
        {"60 on 60 Hz", 60, 60, 60, false},
        {"120 on 60 Hz is limited by the display", 120, 60, 60, false},
        {"120 on 120 Hz", 120, 120, 120, true},
        {"120 on 144 Hz", 120, 144, 120, true},
        {"60 on 144 Hz", 60, 144, 60, false},
        {"a requested 90 counts as 30", 90, 144, 30, false},
        {"a requested 30", 30, 60, 30, false},
        {"a requested 0 counts as 30", 0, 60, 30, false},
        {"a negative request counts as 30", -60, 60, 30, false},
        {"display slower than 30", 30, 24, 24, false},
        {"no display rate counts as 1", 120, 0, 1, false},
        {"a negative display rate counts as 1", 60, -5, 1, false},
        {"display of 61 with 120", 120, 61, 61, true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QualitySettings settings = cappedAt(testCase.maxFps, testCase.displayMaxFps);
        EXPECT_EQ(settings.effectiveMaxFps(), testCase.effective);
        EXPECT_EQ(settings.wantsHighRefresh(), testCase.wantsHighRefresh);
    }
}

}  // namespace
}  // namespace murel
