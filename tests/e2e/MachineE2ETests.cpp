/*
 * Checks that X11ScreenSaverEvents turns changes on a live Xvfb server into SystemMonitor state,
 * and that it stays quiet when no server answers. The first test installs the platform without
 * program ports or a web engine and gives the monitor fixed stub readings. It then drives the
 * screen saver and DPMS from a second client connection, iterating the main context until the
 * published state follows. Each test keeps its source inside a block and removes the main
 * scheduler only after that block has ended.
 */
#include "XvfbServer.h"
#include "linux/machine/X11ScreenSaverEvents.h"
#include "linux/services/LinuxPlatform.h"
#include "linux/testing/MachineSystemBus.h"
#include "linux/testing/SessionBusDaemon.h"
#include "machine/SystemMonitor.h"

#include <gtest/gtest.h>

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace murel::Linux {
namespace {

using testing::iterateMainContextUntil;

// What the X server's own blanking and a screen saver daemon do reaches the monitor: the
// screen saver through MIT-SCREEN-SAVER notify events, sleeping screens through DPMS.
TEST(MachineE2E, XScreenSaverAndScreenPowerReachThePublishedState)
{
    testing::XvfbServer server;
    server.start();
    testing::ScopedEnvironment display("DISPLAY", server.display());
    installPlatform({.programPorts = false, .webEngine = false});
    {
        // The source is made only after DISPLAY names the server, because it connects to whatever
        // display that variable names.
        auto source = std::make_shared<X11ScreenSaverEvents>();
        ASSERT_TRUE(source->hasDisplay());
        ASSERT_TRUE(source->hasScreenSaverExtension());
        SystemMonitor monitor({source}, [] { return PowerReading {}; }, [] { return false; }, [] { return false; },
            [] { return std::optional<CPULoadSample>(); }, [] { return 0.0; });
        ::Display* other = XOpenDisplay(server.display().c_str());
        ASSERT_NE(other, nullptr);

        // A separate client forces the screen saver, so the change reaches the source as a server
        // event rather than through the source's own connection.
        XForceScreenSaver(other, ScreenSaverActive);
        // Xlib buffers requests, so without the flush the server would not see the change while
        // the test waits.
        XFlush(other);
        EXPECT_TRUE(iterateMainContextUntil([&] { return monitor.state().screensaverRunning; }));
        XForceScreenSaver(other, ScreenSaverReset);
        XFlush(other);
        EXPECT_TRUE(iterateMainContextUntil([&] { return !monitor.state().screensaverRunning; }));

        // When the server lacks DPMS, the power half of the test is skipped rather than failed.
        if (source->hasDPMS()) {
            DPMSEnable(other);
            DPMSForceLevel(other, DPMSModeOff);
            XFlush(other);
            EXPECT_TRUE(iterateMainContextUntil([&] { return monitor.state().screensAsleep; }, 5));
            DPMSForceLevel(other, DPMSModeOn);
            XFlush(other);
            EXPECT_TRUE(iterateMainContextUntil([&] { return !monitor.state().screensAsleep; }, 5));
        }
        XCloseDisplay(other);
    }
    // Runs the main context briefly for anything still queued after the source and monitor are
    // destroyed, before the scheduler is removed.
    iterateMainContextUntil([] { return false; }, 0.05);
    installMainScheduler(nullptr);
}

TEST(MachineE2E, WithoutADisplayNothingIsToldAndNothingFails)
{
    // No X server answers at :9999, so construction must fail quietly, reporting neither a display
    // nor the extension.
    testing::ScopedEnvironment display("DISPLAY", ":9999");
    installPlatform({.programPorts = false, .webEngine = false});
    {
        X11ScreenSaverEvents source;
        EXPECT_FALSE(source.hasDisplay());
        EXPECT_FALSE(source.hasScreenSaverExtension());
    }
    installMainScheduler(nullptr);
}

}  // namespace
}  // namespace murel::Linux
