// murel-wallpaper: the host's part of the live wallpaper. It builds the wallpaper controller
// on the real machine, hands it the stored wallpaper settings and every later change, and runs
// until SIGTERM or SIGINT.

#include "content/Catalog.h"
#include "content/Library.h"
#include "machine/SystemMonitor.h"
#include "platform/linux/DBusNotificationCenter.h"
#include "platform/linux/EwmhWindowList.h"
#include "platform/linux/GLibScheduler.h"
#include "platform/linux/GSettingsDesktopPictures.h"
#include "platform/linux/GdkScreenList.h"
#include "platform/linux/GtkDesktopWindow.h"
#include "platform/linux/InstalledStage.h"
#include "platform/linux/JsonFileDefaultsSuite.h"
#include "platform/linux/KeyFileBundleInfo.h"
#include "platform/linux/LinuxMachineReaders.h"
#include "platform/linux/WebKitEngine.h"
#include "platform/linux/XInputPointer.h"
#include "platform/linux/XdgGroupContainers.h"
#include "settings/SettingsStore.h"
#include "stage/LookGuard.h"
#include "stage/StageCommand.h"
#include "support/MurelKit.h"
#include "wallpaper/LockScreenWallpaper.h"
#include "wallpaper/WallpaperController.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>

namespace {

using namespace murel;

// Installs every backend; the machine's readers live as long as the program.
std::unique_ptr<Linux::LinuxMachineReaders> installPlatform()
{
    installBundleInfo(Linux::KeyFileBundleInfo::forRunningProgram());
    installGroupContainers(Linux::XdgGroupContainers::configured());
    installUserDefaults(std::make_shared<Linux::JsonFileUserDefaults>());
    installDistributedNotificationCenter(std::make_shared<Linux::DBusNotificationCenter>());
    installWebEngine(std::make_shared<Linux::WebKitEngine>());
    installScreenList(std::make_shared<Linux::GdkScreenList>());
    installDesktopWindowFactory(std::make_shared<Linux::GtkDesktopWindowFactory>());
    installWindowList(std::make_shared<Linux::EwmhWindowList>());
    installPointer(std::make_shared<Linux::XInputPointer>());
    installDesktopPictures(std::make_shared<Linux::GSettingsDesktopPictures>());
    auto readers = std::make_unique<Linux::LinuxMachineReaders>();
    readers->install();
    return readers;
}

// Any load failure falls back to the built-in catalog, so a damaged stage directory still leaves a
// running wallpaper.
Catalog loadCatalog(const std::filesystem::path& stage)
{
    try {
        return Catalog::loadStageDirectory(stage);
    } catch (const std::exception&) {
        return Catalog::fallback();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // The program takes no arguments. It exits with 2 for wrong usage and 1 when no display opens.
    if (argc > 1) {
        std::cerr << "usage: murel-wallpaper\n";
        return 2;
    }
    // Only the X11 backend is allowed. The window list, pointer and other backends installed below
    // are X-based.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::cerr << "murel-wallpaper: cannot open the X display\n";
        return 1;
    }
    // The main scheduler is installed before the backends and everything built after them.
    auto scheduler = std::make_shared<Linux::GLibScheduler>();
    installMainScheduler(scheduler);
    std::unique_ptr<Linux::LinuxMachineReaders> machine = installPlatform();

    std::filesystem::path stage = Linux::installedStageDirectory();
    Catalog catalog = loadCatalog(stage);
    LookGuard lookGuard = LookGuard::shared();
    // The clock turns GLib's monotonic microseconds into seconds, so 2,500,000 becomes 2.5.
    SystemMonitor monitor(machine->eventSources(), SystemMonitor::readPower, [reduceMotion = machine->reduceMotion] { return reduceMotion->isReduced(); },
        SystemMonitor::readScreenLocked, SystemMonitor::liveLoadReader(), [] { return double(g_get_monotonic_time()) / 1e6; });
    // Interactive only when the selection names a shader with its interactive flag set. Unknown
    // selections count as not interactive.
    auto isInteractive = [&catalog](const std::string& selection) {
        auto shader = catalog.shaderSelection(selection);
        return shader && shader->interactive;
    };
    // A fresh library each time, so items imported meanwhile are found.
    auto playCommand = [&lookGuard](const std::string& selection, std::optional<std::int64_t> transition) {
        auto library = Library::shared();
        return StageCommand::play(selection, *library, &lookGuard, transition);
    };
    auto userDefaults = installedUserDefaults();
    WallpaperController controller(stage, monitor, isInteractive, playCommand, LockScreenWallpaper::shared(userDefaults->standard()), lookGuard);

    auto store = SettingsStore::shared();
    // The subscription is made before the first apply, so the controller starts from the stored
    // settings and also gets every later change.
    Subscription settingsObservation = store->wallpaperSignal().subscribe([&] { controller.apply(store->wallpaper()); });
    controller.apply(store->wallpaper());

    // This state lives on main's stack. It outlives the loop because scheduler->run returns before
    // main unwinds.
    struct Quit {
        WallpaperController* controller;
        Linux::GLibScheduler* scheduler;
        bool quitting = false;
    } quit {&controller, scheduler.get()};
    auto onSignal = +[](gpointer data) -> gboolean {
        auto* state = static_cast<Quit*>(data);
        // A second SIGTERM or SIGINT during the settle time is absorbed. Keeping the source
        // installed makes repeats land here instead of using the default action.
        if (state->quitting)
            return G_SOURCE_CONTINUE;
        state->quitting = true;
        // prepareForQuit may ask for a settle time. With none, quitting is scheduled with zero
        // delay.
        Duration settle = state->controller->prepareForQuit().value_or(Duration::zero());
        mainScheduler().after(settle, [state] { state->scheduler->quit(); });
        return G_SOURCE_CONTINUE;
    };
    g_unix_signal_add(SIGTERM, onSignal, &quit);
    g_unix_signal_add(SIGINT, onSignal, &quit);

    scheduler->run();
    // The observation is dropped first, so no settings change reaches the controller while it
    // stops. After that the looks are ended and stdio is flushed.
    settingsObservation.reset();
    controller.stop();
    lookGuard.endAll();
    std::fflush(nullptr);
    return 0;
}
