// murel-saver: the screen saver as an X11 screen saver program. It draws into the window a
// daemon hands it ($XSCREENSAVER_WINDOW, --window-id, or --root), or into a window of its own.

#include "MurelSaverExtension.h"
#include "MurelSaverViewController.h"
#include "murel/BuildConfig.h"
#include "saver/SaverNotificationCenter.h"
#include "SaverOptions.h"
#include "SaverOptionsDialog.h"

#include "linux/base/DBusNotificationCenter.h"
#include "linux/clock/GSettingsAccessibility.h"
#include "linux/saver/ForeignDestroyWatch.h"
#include "linux/saver/SaverHostWindow.h"
#include "linux/saver/X11SaverHostFacts.h"
#include "linux/services/LinuxPlatform.h"
#include "linux/stage/InstalledStage.h"
#include "machine/SystemMonitor.h"
#include "saver/MurelSaverView.h"
#include "saver/SaverActivity.h"
#include "saver/SaverModule.h"
#include "stage/LookGuard.h"
#include "support/Logger.h"

#include <X11/Xlib.h>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <variant>

namespace {

using namespace murel;

using Options = SaverOptions;

// Exit statuses: 0 a run that ended as asked (or the host window went away), 1 a run that could
// not go on or do what was asked, 2 a command line it cannot use.
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

Options readCommandLine(int argc, char** argv)
{
    std::optional<std::string> environmentWindow;
    if (const char* environment = std::getenv("XSCREENSAVER_WINDOW"); environment && *environment)
        environmentWindow = environment;
    SaverCommandLine commandLine = parseSaverCommandLine(argc, argv, environmentWindow);
    if (auto* error = std::get_if<SaverUsageError>(&commandLine)) {
        std::cerr << error->message << "\nTry 'murel-saver --help' for more information.\n";
        std::exit(exitUsage);
    }
    if (auto* information = std::get_if<SaverInformation>(&commandLine)) {
        if (*information == SaverInformation::help)
            std::cout << saverUsage << saverHelp;
        else
            std::cout << "murel-saver " << build::version << "\n";
        std::exit(0);
    }
    return std::get<Options>(commandLine);
}

// The machine's notices, which the screen saver hears as its own notifications.
void relayMachineNotices(SaverNotificationCenter& center, const Linux::LinuxMachineReaders& readers)
{
    for (SystemEventSource* source : {static_cast<SystemEventSource*>(readers.screenSaver.get()), static_cast<SystemEventSource*>(readers.display.get())}) {
        center.relay(*source, SystemEvent::screensaverDidStart, SaverActivity::startName);
        center.relay(*source, SystemEvent::screensaverDidStop, SaverActivity::stopName);
    }
    center.relay(*readers.session, SystemEvent::screenIsLocked, MurelSaverView::lockShownName);
    center.relay(*readers.session, SystemEvent::screenIsUnlocked, MurelSaverView::lockHiddenName);
}

// Ends the program the clean way: the stage is stopped, then no mark of this process is left.
[[noreturn]] void endCleanly(MurelSaverViewController* controller)
{
    if (controller)
        controller->invalidate();
    LookGuard::shared().endAll();
    std::fflush(nullptr);
    _exit(0);
}

struct Program {
    Options options;
    GtkWidget* window = nullptr;
    std::unique_ptr<MurelSaverViewController> controller;
    std::unique_ptr<Linux::SaverHostWindow> hostWindow;
    std::unique_ptr<Linux::ForeignDestroyWatch> destroyWatch;
};

void runInHostWindow(Program& program, unsigned long host, const SaverModule& module)
{
    auto* controller = program.controller.get();
    program.hostWindow = Linux::SaverHostWindow::embed(host, program.window,
        {
            .sizeChanged = [controller](Size size) { controller->remoteViewSizeChanged(size); },
            .viewableChanged = [controller](bool viewable) {
                if (viewable)
                    controller->startAnimation();
                else
                    controller->stopAnimation();
            },
            .destroyed = [controller] { endCleanly(controller); },
        });
    if (!program.hostWindow) {
        // The daemon ended its window before we got to it: a normal end, as when it goes later.
        module.saverLog().info("the host window is gone before the start");
        endCleanly(controller);
    }
    controller->viewDidMoveToWindow();
    controller->remoteViewSizeChanged(program.hostWindow->size());
    if (program.hostWindow->isViewable())
        controller->startAnimation();
}

void runInOwnWindow(Program& program)
{
    GtkWidget* window = program.window;
    gtk_window_set_title(GTK_WINDOW(window), "Murel");
    gtk_window_set_default_size(GTK_WINDOW(window), 960, 540);
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        endCleanly(static_cast<MurelSaverViewController*>(data));
    }), program.controller.get());
    // Closed by another client, the window is gone as surely as by Escape: end the same way.
    auto* controller = program.controller.get();
    program.destroyWatch = std::make_unique<Linux::ForeignDestroyWatch>(window, [controller] { endCleanly(controller); });
    g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
        if (event->keyval == GDK_KEY_Escape)
            endCleanly(static_cast<MurelSaverViewController*>(data));
        return FALSE;
    }), program.controller.get());
    g_signal_connect(window, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle* allocation, gpointer data) {
        static_cast<MurelSaverViewController*>(data)->remoteViewSizeChanged({double(allocation->width), double(allocation->height)});
    }), program.controller.get());
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        static_cast<MurelSaverViewController*>(data)->startAnimation();
        return FALSE;
    }), program.controller.get());
    gtk_widget_show(window);
    program.controller->viewDidMoveToWindow();
}

// A window the program was handed that is smaller than every display is a settings program's
// preview: the thumbnail the view plays light in.
bool isPreviewWindow(const Options& options)
{
    if (options.host != HostKind::environment && options.host != HostKind::windowID)
        return false;
    auto size = Linux::SaverHostWindow::sizeOf(options.windowID);
    GdkDisplay* display = gdk_display_get_default();
    std::vector<Size> displays;
    for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
        GdkRectangle geometry;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, index), &geometry);
        displays.push_back({double(geometry.width), double(geometry.height)});
    }
    return size && !SaverSizing::isDisplaySize(*size, displays);
}

}  // namespace

int main(int argc, char** argv)
{
    // The daemon that ran us; read first, before an orphaned program is adopted by another.
    const auto parent = static_cast<std::int32_t>(getppid());
    Options options = readCommandLine(argc, argv);
    if (!Linux::openXDisplay("murel-saver"))
        return exitFailure;
    // A window named on the command line that is not there is a mistake in the command; the
    // daemon's window, by contrast, may already be gone when we get here.
    if (!options.configure && options.host == HostKind::windowID && !Linux::SaverHostWindow::sizeOf(options.windowID)) {
        std::cerr << "murel-saver: --window-id " << options.windowIDText << ": no such window\nTry 'murel-saver --help' for more information.\n";
        return exitUsage;
    }
    auto center = std::make_shared<SaverNotificationCenter>(std::make_shared<Linux::DBusNotificationCenter>());
    Linux::LinuxPlatform platform = Linux::installPlatform({.notificationCenter = center, .machineReaders = true});
    relayMachineNotices(*center, *platform.machine);
    Linux::GLibScheduler& scheduler = *platform.scheduler;
    // Without its X server (a session's end, a crash) the program cannot go on; its plays must
    // not be left marked, or the next sweep would quarantine healthy items.
    XSetIOErrorHandler([](Display*) -> int {
        LookGuard::shared().endAll();
        std::cerr << "murel-saver: lost the X display\n";
        _exit(exitFailure);
    });
    if (options.configure)
        return runOptionsDialog(scheduler);

    MurelSaverExtension extension;
    SaverModule& module = SaverModule::shared(Linux::installedStageDirectory());
    Linux::X11SaverHostFacts facts(SystemMonitor::readScreenLocked);

    Program program;
    program.options = options;
    bool embedded = options.host != HostKind::ownWindow;
    program.window = gtk_window_new(embedded ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    auto accessibility = std::make_shared<Linux::GSettingsAccessibility>();
    SaverMachine machine;
    machine.reducedMotion = [accessibility] { return accessibility->current().reduceMotion; };
    // Tried out in a window of its own, no daemon hosts it: whoever started it may end at once.
    std::optional<std::int32_t> hostPid;
    if (embedded)
        hostPid = parent;
    program.controller = std::make_unique<MurelSaverViewController>(program.window, module, facts, isPreviewWindow(options),
        machine, accessibility, hostPid);
    program.controller->loadView();
    if (embedded)
        runInHostWindow(program, options.host == HostKind::root ? Linux::SaverHostWindow::rootWindow() : options.windowID, module);
    else
        runInOwnWindow(program);
    scheduler.run();
    endCleanly(program.controller.get());
}
