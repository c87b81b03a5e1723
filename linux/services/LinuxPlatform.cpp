/*
 * Starts the Linux side of the program. openXDisplay limits GDK to X11 and initialises GTK, then
 * installPlatform fills the kit's ports group by group as PlatformOptions asks. Where the caller
 * hands in an object for a port, that object is installed; otherwise a Linux backend is. Only the
 * scheduler and the machine readers come back in the returned LinuxPlatform, so the caller keeps
 * that value for as long as it runs.
 */
#include "linux/services/LinuxPlatform.h"

#include "linux/base/DBusNotificationCenter.h"
#include "linux/base/JsonFileDefaultsSuite.h"
#include "linux/base/KeyFileBundleInfo.h"
#include "linux/base/XdgGroupContainers.h"
#include "linux/stage/WebKitEngine.h"
#include "linux/wallpaper/EwmhWindowList.h"
#include "linux/wallpaper/GSettingsDesktopPictures.h"
#include "linux/wallpaper/GdkScreenList.h"
#include "linux/wallpaper/GtkDesktopWindow.h"
#include "linux/wallpaper/XInputPointer.h"
#include "platform/BundleInfo.h"
#include "platform/DefaultsSuite.h"
#include "platform/DesktopPictures.h"
#include "platform/DesktopWindow.h"
#include "platform/GroupContainers.h"
#include "platform/Pointer.h"
#include "platform/WindowList.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace murel::Linux {

bool openXDisplay(std::string_view program)
{
    // This must come before gtk_init_check, because GTK picks its backend while it initialises;
    // once GTK has started, this setting no longer counts.
    gdk_set_allowed_backends("x11");
    if (gtk_init_check(nullptr, nullptr))
        return true;
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY is reported as "not set", the same as a missing one.
    std::cerr << program << ": cannot open the X display (it needs an X11 session; DISPLAY is "
              << (display && *display ? std::string("\"") + display + "\"" : std::string("not set")) << ")\n";
    return false;
}

LinuxPlatform installPlatform(const PlatformOptions& options)
{
    LinuxPlatform platform;
    // The scheduler goes in first so that the backends installed after it can post to it. Its
    // shared pointer is also kept in the result.
    if (options.mainScheduler) {
        platform.scheduler = std::make_shared<GLibScheduler>();
        installMainScheduler(platform.scheduler);
    }
    if (options.programPorts) {
        installBundleInfo(KeyFileBundleInfo::forRunningProgram());
        installGroupContainers(XdgGroupContainers::configured());
        installUserDefaults(std::make_shared<JsonFileUserDefaults>());
        // A notification centre from the caller replaces the D-Bus one rather than sitting beside
        // it. The engine and the screens below follow the same rule.
        installDistributedNotificationCenter(options.notificationCenter ? options.notificationCenter : std::make_shared<DBusNotificationCenter>());
    }
    if (options.webEngine)
        installWebEngine(options.engine ? options.engine : std::make_shared<WebKitEngine>());
    if (options.desktop) {
        installScreenList(options.screens ? options.screens : std::make_shared<GdkScreenList>());
        installDesktopWindowFactory(std::make_shared<GtkDesktopWindowFactory>());
        installWindowList(std::make_shared<EwmhWindowList>());
        installPointer(std::make_shared<XInputPointer>());
    }
    if (options.desktopPictures)
        installDesktopPictures(std::make_shared<GSettingsDesktopPictures>());
    if (options.machineReaders) {
        // The readers are owned by the returned platform, and install runs once they are held
        // there.
        platform.machine = std::make_unique<LinuxMachineReaders>();
        platform.machine->install();
    }
    return platform;
}

}  // namespace murel::Linux
