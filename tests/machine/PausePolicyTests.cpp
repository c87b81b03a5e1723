/*
 * Checks that PausePolicy::reason picks one PauseReason, or none, from window visibility, the
 * system state and the wallpaper settings, and that PauseReason reads back from its raw words. The
 * cases fix a strict order: manual, hidden, screens asleep, locked, screen saver, low power,
 * serious or critical thermal, busy, then battery, which applies only in pause mode. Fair thermal,
 * reduce motion, efficient or full battery mode and pause mode on mains all give no reason.
 */
#include "machine/PausePolicy.h"

#include <gtest/gtest.h>

#include <functional>

namespace murel {
namespace {

// Starting from a default SystemState lets each case set only the flags it is about.
SystemState state(const std::function<void(SystemState&)>& change)
{
    SystemState system;
    change(system);
    return system;
}

// Only the manual pause flag and the battery mode are set, and every other setting keeps its
// default.
WallpaperSettings settings(bool manuallyPaused, BatteryMode mode)
{
    WallpaperSettings result;
    result.isManuallyPaused = manuallyPaused;
    result.batteryMode = mode;
    return result;
}

TEST(PausePolicy, TheFirstRuleThatHoldsGivesTheReason)
{
    struct Case {
        const char* name;
        bool windowVisible;
        SystemState system;
        WallpaperSettings settings;
        std::optional<PauseReason> expected;
    };
    const auto pause = BatteryMode::pause;
    const auto efficient = BatteryMode::efficient;
    // Most cases pair a condition with a lower-ranked one it must beat, so swapping two checks in
    // reason fails a named case.
    const Case cases[] = {
        {"manual beats hidden, sleep and lock", false, state([](auto& s) { s.screensAsleep = s.sessionLocked = true; }), settings(true, efficient),
            PauseReason::manual},
        {"hidden whatever the battery says", false, state([](auto& s) { s.onBattery = true; }), settings(false, pause), PauseReason::hidden},
        {"asleep beats locked", true, state([](auto& s) { s.screensAsleep = s.sessionLocked = true; }), {}, PauseReason::screensAsleep},
        {"locked alone", true, state([](auto& s) { s.sessionLocked = true; }), {}, PauseReason::locked},
        {"screen saver beats low power", true, state([](auto& s) { s.screensaverRunning = s.lowPowerMode = true; }), {},
            PauseReason::screensaver},
        {"low power beats battery pause", true, state([](auto& s) { s.lowPowerMode = s.onBattery = true; }), settings(false, pause),
            PauseReason::lowPower},
        {"fair thermal never pauses", true, state([](auto& s) { s.thermal = ThermalState::fair; }), {}, std::nullopt},
        {"serious thermal beats busy", true, state([](auto& s) { s.thermal = ThermalState::serious; s.busy = true; }), {},
            PauseReason::thermal},
        {"critical thermal", true, state([](auto& s) { s.thermal = ThermalState::critical; }), {}, PauseReason::thermal},
        {"busy beats battery pause", true, state([](auto& s) { s.busy = s.onBattery = true; }), settings(false, pause), PauseReason::busy},
        {"battery with pause mode", true, state([](auto& s) { s.onBattery = true; }), settings(false, pause), PauseReason::battery},
        {"battery with efficient mode", true, state([](auto& s) { s.onBattery = true; }), settings(false, efficient), std::nullopt},
        {"battery with full mode", true, state([](auto& s) { s.onBattery = true; }), settings(false, BatteryMode::full), std::nullopt},
        {"pause mode on mains", true, SystemState::normal, settings(false, pause), std::nullopt},
        {"reduce motion never pauses", true, state([](auto& s) { s.reduceMotion = true; }), {}, std::nullopt},
        {"normal state, default settings", true, SystemState::normal, WallpaperSettings::defaultValue(), std::nullopt},
    };
    for (const auto& test : cases)
        EXPECT_EQ(PausePolicy::reason(test.windowVisible, test.system, test.settings), test.expected) << test.name;
}

TEST(PauseReason, IsReadOnlyFromItsExactWords)
{
    // Every reason must read back unchanged from its own raw value.
    for (PauseReason reason : allCases<PauseReason>())
        EXPECT_EQ(fromRaw<PauseReason>(rawValue(reason)), reason) << rawValue(reason);
    // Reading is exact, so near misses and words that are no reason's raw value give nothing.
    for (const char* word : {"Manual", "held", ""})
        EXPECT_EQ(fromRaw<PauseReason>(word), std::nullopt) << word;
    // These are the same nine reasons the policy cases above expect, so a new reason breaks this
    // count until it is covered.
    EXPECT_EQ(allCases<PauseReason>().size(), 9u);
}

}  // namespace
}  // namespace murel
