/*
 * Checks that GSettingsAccessibility reads reduce-motion and high-contrast from the desktop
 * schemas and calls its change handler. The GSettings memory backend starts every key from its
 * default, so the user's real settings neither affect the test nor are changed by it.
 */
#include "linux/base/GSettingsSchemas.h"
#include "linux/clock/GSettingsAccessibility.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <cstdlib>

namespace murel {
namespace {

TEST(ClockAccessibilityGSettings, ReduceMotionAndContrastFollowTheDesktopSettings)
{
    // Keep the user's own settings out of it: the memory backend starts from the defaults.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    if (!Linux::isSchemaInstalled("org.gnome.desktop.interface"))
        GTEST_SKIP() << "gsettings-desktop-schemas is not installed";

    Linux::GSettingsAccessibility preferences;
    // With every key at its default, all preferences read as off.
    EXPECT_EQ(preferences.current(), AccessibilityPreferences::Values {});
    int changes = 0;
    preferences.setChangeHandler([&] { ++changes; });

    GSettings* interface = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_boolean(interface, "enable-animations", FALSE);
    // Ten non-blocking iterations of the default main context let the queued change notification
    // reach the handler.
    for (int turn = 0; turn < 10; ++turn)
        g_main_context_iteration(nullptr, FALSE);
    EXPECT_TRUE(preferences.current().reduceMotion);
    EXPECT_GE(changes, 1);

    // The high-contrast check runs only where the a11y schema is installed.
    if (Linux::isSchemaInstalled("org.gnome.desktop.a11y.interface")) {
        GSettings* a11y = g_settings_new("org.gnome.desktop.a11y.interface");
        g_settings_set_boolean(a11y, "high-contrast", TRUE);
        EXPECT_TRUE(preferences.current().increasedContrast);
        g_settings_reset(a11y, "high-contrast");
        g_object_unref(a11y);
    }
    EXPECT_FALSE(preferences.current().reduceTransparency);
    // Both keys are reset so that later tests in the same process again start from the defaults.
    g_settings_reset(interface, "enable-animations");
    g_object_unref(interface);
}

}  // namespace
}  // namespace murel
