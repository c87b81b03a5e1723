/*
 * Checks that the desktop's enable-animations key, read through GSettings, reaches SystemMonitor's
 * published reduceMotion state, and that without a schema motion is never reduced. The test's
 * GSettings and the setting share one in-memory backend, so the test's writes reach the setting.
 * Iterating the main context delivers the change notices. The define lets gsettingsbackend.h be
 * included for that backend.
 */
#define G_SETTINGS_ENABLE_BACKEND
#include "linux/base/GLibScheduler.h"
#include "linux/clock/GSettingsAccessibility.h"
#include "linux/machine/ReduceMotionSetting.h"
#include "linux/testing/SessionBusDaemon.h"
#include "machine/SystemMonitor.h"

#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>

namespace murel::Linux {
namespace {

using testing::iterateMainContextUntil;

// The desktop's switch of animations, flipped by another client of the same settings, reaches
// the monitor as reduced motion.
TEST(ReduceMotionSetting, TheDesktopsAnimationSwitchReachesThePublishedState)
{
    GSettingsSchemaSource* installed = g_settings_schema_source_get_default();
    GSettingsSchema* schema = installed ? g_settings_schema_source_lookup(installed, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema)
        GTEST_SKIP() << "no desktop interface schema on this machine";
    GSettingsBackend* backend = g_memory_settings_backend_new();
    GSettings* desktop = g_settings_new_full(schema, backend, nullptr);
    g_settings_schema_unref(schema);
    installMainScheduler(std::make_shared<GLibScheduler>());
    {
        auto setting = std::make_shared<ReduceMotionSetting>(std::make_shared<GSettingsAccessibility>(installed, backend));
        SystemMonitor monitor({setting}, [] { return PowerReading {}; }, [setting] { return setting->isReduced(); }, [] { return false; },
            [] { return std::optional<CPULoadSample>(); }, [] { return 0.0; });
        EXPECT_FALSE(monitor.state().reduceMotion);
        g_settings_set_boolean(desktop, "enable-animations", FALSE);
        EXPECT_TRUE(iterateMainContextUntil([&] { return monitor.state().reduceMotion; }));
        g_settings_set_boolean(desktop, "enable-animations", TRUE);
        EXPECT_TRUE(iterateMainContextUntil([&] { return !monitor.state().reduceMotion; }));
    }
    // Lets callbacks still queued after the setting and monitor are gone run before the scheduler
    // is removed and the objects freed.
    iterateMainContextUntil([] { return false; }, 0.05);
    installMainScheduler(nullptr);
    g_object_unref(desktop);
    g_object_unref(backend);
}

TEST(ReduceMotionSetting, WithoutTheSchemaMotionIsNeverReduced)
{
    ReduceMotionSetting setting(std::make_shared<GSettingsAccessibility>(nullptr, nullptr));
    EXPECT_FALSE(setting.isReduced());
}

}  // namespace
}  // namespace murel::Linux
