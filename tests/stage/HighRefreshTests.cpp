/*
 * Checks that HighRefresh works only when the engine lists the exact feature
 * PreferPageRenderingUpdatesNear60FPSEnabled and can switch features, and that unlocking turns
 * that one feature off.
 */
#include "stage/HighRefresh.h"

#include "fakes/FakeWebView.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

TEST(HighRefresh, NeedsTheFeatureAndTheSwitch)
{
    struct Case {
        const char* name;
        std::vector<std::string> features;
        bool canSwitch;
        bool works;
    };
    // Matching is on the whole identifier, so the same name without the Enabled suffix does not
    // count.
    const Case cases[] = {
        {"feature among others", {"WebGPUEnabled", "PreferPageRenderingUpdatesNear60FPSEnabled"}, true, true},
        {"no feature list", {}, true, false},
        {"feature missing", {"WebGPUEnabled", "PreferPageRenderingUpdatesNear60FPS"}, true, false},
        {"preferences cannot switch", {"PreferPageRenderingUpdatesNear60FPSEnabled"}, false, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        testing::FakeWebEngine engine;
        engine.featureIdentifiers = testCase.features;
        engine.canSwitchFeatures = testCase.canSwitch;
        EXPECT_EQ(HighRefresh::isSupported(engine), testCase.works);

        testing::FakeFeatureSwitches preferences(testCase.features, testCase.canSwitch);
        EXPECT_EQ(HighRefresh::unlock(preferences), testCase.works);
        // When the feature is unsupported, unlock flips no switch at all.
        if (testCase.works)
            EXPECT_EQ(preferences.switched, (std::map<std::string, bool> {{"PreferPageRenderingUpdatesNear60FPSEnabled", false}}));
        else
            EXPECT_TRUE(preferences.switched.empty());
    }
}

}  // namespace
}  // namespace murel
