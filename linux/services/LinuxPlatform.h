#pragma once

#include "linux/base/GLibScheduler.h"
#include "linux/machine/LinuxMachineReaders.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Screens.h"
#include "platform/WebEngine.h"

#include <memory>
#include <string_view>

namespace murel::Linux {

// Which of the Linux ports to install. The groups go in in this order; a caller that brings an
// object of its own for a port hands it over here instead of installing it beside.
struct PlatformOptions {
    // The GLib main queue, first: the backends after it post to it. A test process that already
    // runs one leaves it out.
    bool mainScheduler = true;
    // What a program reads about itself and shares with the other programs: bundle information,
    // group containers, user defaults and the notification centre.
    bool programPorts = true;
    // Installed instead of the session bus's centre.
    std::shared_ptr<DistributedNotificationCenter> notificationCenter = nullptr;
    bool webEngine = true;
    // Installed instead of a WebKit engine on the user's rule lists.
    std::shared_ptr<WebEngine> engine = nullptr;
    // The wallpaper's displays: screens, desktop windows, the window list and the pointer.
    bool desktop = false;
    // Installed instead of GDK's monitors.
    std::shared_ptr<ScreenList> screens = nullptr;
    // The system's desktop pictures, which the wallpaper sets and gives back.
    bool desktopPictures = false;
    // Starts the machine's readers and makes the kit's static readers reach them.
    bool machineReaders = false;
};

// What the caller keeps for as long as it runs; each is empty when it was not asked for.
struct LinuxPlatform {
    std::shared_ptr<GLibScheduler> scheduler;
    std::unique_ptr<LinuxMachineReaders> machine;
};

// Opens GTK on the X display, the only kind the programs can draw behind or in; when it
// cannot, says so on standard error as program's own line, with what DISPLAY holds.
bool openXDisplay(std::string_view program);

// Installs the asked-for ports, on the main thread once GTK is initialised.
LinuxPlatform installPlatform(const PlatformOptions& options = {});

}  // namespace murel::Linux
