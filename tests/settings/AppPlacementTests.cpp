/*
 * Tests how AppPlacement reads the placement from a defaults suite and how it migrates an older
 * Boolean key. current gives dock only when the stored value is exactly the string "dock"; every
 * other case falls back to menuBar. migrate turns a legacy Boolean into a placement string and
 * removes the legacy key, but only when no placement is already stored. Each migration case runs
 * twice to show that a second run changes nothing.
 */
#include "settings/AppPlacement.h"

#include "fakes/FakeDefaultsSuite.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

using testing::FakeDefaultsSuite;

TEST(AppPlacement, CurrentIsTheDockOnlyForExactlyDock)
{
    struct Case {
        const char* name;
        std::optional<DefaultsValue> stored;
        AppPlacement::Value expected;
    };
    // "capital D" shows the comparison is case-sensitive, and "not a string" shows a value of
    // another type is not converted.
    const Case cases[] = {
        {"nothing stored", std::nullopt, AppPlacement::menuBar},
        {"dock", DefaultsValue("dock"), AppPlacement::dock},
        {"menu bar", DefaultsValue("menuBar"), AppPlacement::menuBar},
        {"capital D", DefaultsValue("Dock"), AppPlacement::menuBar},
        {"not a string", DefaultsValue(true), AppPlacement::menuBar},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh fake per case, so no stored value leaks from one case into the next.
        FakeDefaultsSuite defaults;
        if (test.stored)
            defaults.set(AppPlacement::key, *test.stored);
        EXPECT_EQ(AppPlacement::current(defaults), test.expected);
    }
}

TEST(AppPlacement, MigratesTheOlderBooleanOnce)
{
    struct Case {
        const char* name;
        std::optional<DefaultsValue> legacy;
        std::optional<DefaultsValue> placement;
        std::optional<DefaultsValue> expectedLegacy;
        std::optional<DefaultsValue> expectedPlacement;
    };
    // Legacy false becomes "dock" and legacy true becomes "menuBar". An already stored placement
    // of any type, even the number 7, is kept, and the legacy key is still removed. A legacy value
    // that is not a Boolean is left as it is, and no placement is written.
    const Case cases[] = {
        {"empty defaults", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"legacy false", DefaultsValue(false), std::nullopt, std::nullopt, DefaultsValue("dock")},
        {"legacy true", DefaultsValue(true), std::nullopt, std::nullopt, DefaultsValue("menuBar")},
        {"placement already stored wins", DefaultsValue(true), DefaultsValue("dock"), std::nullopt, DefaultsValue("dock")},
        {"any stored placement wins", DefaultsValue(false), DefaultsValue(7), std::nullopt, DefaultsValue(7)},
        {"legacy not a Boolean stays", DefaultsValue("yes"), std::nullopt, DefaultsValue("yes"), std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FakeDefaultsSuite defaults;
        if (test.legacy)
            defaults.set(AppPlacement::legacyKey, *test.legacy);
        if (test.placement)
            defaults.set(AppPlacement::key, *test.placement);
        // The second run must find the defaults exactly as the first run left them.
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "first run" : "second run");
            AppPlacement::migrate(defaults);
            EXPECT_EQ(defaults.object(AppPlacement::legacyKey), test.expectedLegacy);
            EXPECT_EQ(defaults.object(AppPlacement::key), test.expectedPlacement);
        }
    }
}

}  // namespace
}  // namespace murel
