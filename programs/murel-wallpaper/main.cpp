// murel-wallpaper: the host's part of the live wallpaper. It builds the wallpaper controller
// on the real machine, hands it the stored wallpaper settings and every later change, and runs
// until SIGTERM, SIGINT or SIGHUP (unless it started with SIGHUP ignored), or until its X display
// is lost.

#include "LastKnownScreens.h"
#include "WallpaperOptions.h"

#include "content/Catalog.h"
#include "content/Library.h"
#include "linux/base/JsonFileDefaultsSuite.h"
#include "linux/services/LinuxPlatform.h"
#include "linux/stage/InstalledStage.h"
#include "linux/wallpaper/GdkScreenList.h"
#include "linux/wallpaper/ManagerSelection.h"
#include "machine/SystemMonitor.h"
#include "murel/BuildConfig.h"
#include "platform/InstalledPort.h"
#include "settings/SettingsStore.h"
#include "stage/LookGuard.h"
#include "stage/SelectionPlay.h"
#include "stage/StageCommand.h"
#include "support/MurelKit.h"
#include "wallpaper/LockScreenWallpaper.h"
#include "wallpaper/WallpaperController.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <unistd.h>
#include <utility>


namespace {

using namespace murel;
using namespace murel::wallpaper_program;

// Exit statuses, as the usage text and the README give them.
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
constexpr int exitAlreadyRunning = 3;

Catalog loadCatalog(const std::filesystem::path& stage, const Logger& log)
{
    try {
        return Catalog::loadStageDirectory(stage);
    } catch (const std::exception& error) {
        log.error("cannot read the catalog in {}, only \"{}\" plays: {}", stage.string(), Catalog::defaultShaderID, error.what());
        return Catalog::fallback();
    }
}

// Where a person turns the wallpaper on: the settings suite's own file.
std::string settingsFile()
{
    if (auto suite = Linux::JsonFileDefaultsSuite::open(SettingsStore::appGroupID()))
        return suite->file().string();
    return (Linux::JsonFileDefaultsSuite::defaultFolder() / (SettingsStore::appGroupID() + ".json")).string();
}

// Says once per stretch of "off" how to turn the wallpaper on; the program keeps running, so an
// edit of the settings takes effect without a restart. A settings file that cannot be read is off
// for that reason, which the settings already tell: the hint would send the user astray.
class OffNotice {
public:
    explicit OffNotice(const Logger& log) : log_(log), suite_(Linux::JsonFileDefaultsSuite::open(SettingsStore::appGroupID())) {}
    void follow(const WallpaperSettings& settings)
    {
        if (settings.isEnabled) {
            told_ = false;
            return;
        }
        if (told_ || (suite_ && suite_->whyUnreadable()))
            return;
        log_.notice("the wallpaper is off; to turn it on, set \"isEnabled\" to true under \"{}\", \"json\" in {}", SettingsStore::wallpaperKey, settingsFile());
        told_ = true;
    }

private:
    const Logger& log_;
    std::shared_ptr<Linux::JsonFileDefaultsSuite> suite_;
    bool told_ = false;
};

// A selection that cannot play is said once, not again for each display and rebuild.
class SelectionNotice {
public:
    explicit SelectionNotice(const Logger& log) : log_(log) {}
    void follow(std::string_view stored, const SelectionPlay& play)
    {
        std::string told = play.reason ? std::string(stored) + "\n" + *play.reason : std::string();
        if (play.reason && told != told_)
            log_.notice("selection \"{}\" cannot play, playing \"{}\" instead: {}", stored, play.selection, *play.reason);
        told_ = std::move(told);
    }

private:
    const Logger& log_;
    std::string told_;
};

std::optional<int> handleOptions(int argc, char** argv)
{
    ParsedOptions parsed = parseWallpaperOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::cerr << "murel-wallpaper: " << parsed.error << "\nTry 'murel-wallpaper --help' for more information.\n";
        return exitUsage;
    }
    switch (parsed.options->action) {
    case WallpaperOptions::Action::help:
        std::cout << wallpaperUsage();
        return 0;
    case WallpaperOptions::Action::version:
        std::cout << "murel-wallpaper " << build::version << "\n";
        return 0;
    case WallpaperOptions::Action::run:
        break;
    }
    // The option wins over MUREL_LOG_STDERR.
    if (parsed.options->setsLogLevel)
        LogStore::shared().setStderrLevel(parsed.options->logLevel);
    return std::nullopt;
}

// The X selection that makes a wallpaper the only one on its screen.
constexpr std::string_view wallpaperSelection = "_MUREL_WALLPAPER";

// Started under nohup (or by anything else that ignores hang-ups for it), it keeps running when
// the terminal goes.
bool startedIgnoringHangUps()
{
    struct sigaction current {};
    return sigaction(SIGHUP, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// What must still happen when the X display is gone; set while the controller lives.
std::function<void()> whenDisplayLost;

}  // namespace

int main(int argc, char** argv)
{
    const bool ignoresHangUps = startedIgnoringHangUps();
    if (auto status = handleOptions(argc, argv))
        return *status;
    if (!Linux::openXDisplay("murel-wallpaper"))
        return exitFailure;
    const std::string displayName = gdk_display_get_name(gdk_display_get_default());
    Linux::ManagerSelection selection = Linux::ManagerSelection::claim(wallpaperSelection);
    if (selection.outcome() == Linux::ManagerSelection::Outcome::held) {
        std::cerr << "murel-wallpaper: a wallpaper is already running on display " << displayName;
        if (selection.holder())
            std::cerr << " (process " << *selection.holder() << ")";
        std::cerr << "\n";
        return exitAlreadyRunning;
    }

    auto screens = std::make_shared<LastKnownScreens>(std::make_shared<Linux::GdkScreenList>());
    // The machine's readers live as long as the program.
    Linux::LinuxPlatform platform = Linux::installPlatform({.desktop = true, .screens = screens, .desktopPictures = true, .machineReaders = true});
    Linux::GLibScheduler& scheduler = *platform.scheduler;
    Linux::LinuxMachineReaders& machine = *platform.machine;
    Logger log = MurelKit::logger("Wallpaper");
    if (selection.outcome() == Linux::ManagerSelection::Outcome::failed)
        log.error("cannot claim the X selection {}, so a second wallpaper on this display would not be stopped: {}", wallpaperSelection, selection.error());

    std::filesystem::path stage = Linux::installedStageDirectory();
    Catalog catalog = loadCatalog(stage, log);
    LookGuard lookGuard = LookGuard::shared();
    SystemMonitor monitor(machine.eventSources(), SystemMonitor::readPower, [reduceMotion = machine.reduceMotion] { return reduceMotion->isReduced(); },
        SystemMonitor::readScreenLocked, SystemMonitor::liveLoadReader(), [] { return double(g_get_monotonic_time()) / 1e6; });
    auto isInteractive = [&catalog](const std::string& selection) {
        auto shader = catalog.shaderSelection(selection);
        return shader && shader->interactive;
    };
    std::unique_ptr<Library> library;
    SelectionNotice selectionNotice(log);
    auto playCommand = [&](const std::string& selection, std::optional<std::int64_t> transition) {
        SelectionPlay play = SelectionPlay::resolve(selection, catalog, library, Library::shared, &lookGuard, transition);
        selectionNotice.follow(selection, play);
        return play.command;
    };
    auto userDefaults = requiredPort(installedUserDefaults(), "user defaults");
    WallpaperController controller(stage, monitor, isInteractive, playCommand, LockScreenWallpaper::shared(userDefaults->standard(), displayName), lookGuard);

    // In place before the first apply, which may already put pictures back or start showing
    // frames: a signal that comes while it runs is handled once the loop runs.
    struct Quit {
        WallpaperController* controller;
        Linux::GLibScheduler* scheduler;
        bool quitting = false;
    } quit {&controller, &scheduler};
    auto onSignal = +[](gpointer data) -> gboolean {
        auto* state = static_cast<Quit*>(data);
        if (state->quitting)
            return G_SOURCE_CONTINUE;
        state->quitting = true;
        Duration settle = state->controller->prepareForQuit().value_or(Duration::zero());
        mainScheduler().after(settle, [state] { state->scheduler->quit(); });
        return G_SOURCE_CONTINUE;
    };
    // A hang-up (the terminal it ran in closed) ends it as cleanly as SIGTERM: the user's
    // desktop pictures come back.
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        if (signal != SIGHUP || !ignoresHangUps)
            g_unix_signal_add(signal, onSignal, &quit);
    // A session that ends without a signal takes the X server with it. GDK's own handler exits at
    // once; this one first puts the user's desktop pictures back, which needs GSettings, not X.
    whenDisplayLost = [&] {
        screens->displayLost();
        controller.prepareForQuit();
        lookGuard.endAll();
    };
    XSetIOErrorHandler([](Display*) -> int {
        if (auto restore = std::exchange(whenDisplayLost, nullptr))
            restore();
        std::cerr << "murel-wallpaper: lost the X display\n";
        std::fflush(nullptr);
        _exit(exitFailure);
    });

    auto store = SettingsStore::shared();
    OffNotice offNotice(log);
    auto apply = [&] {
        offNotice.follow(store->wallpaper());
        controller.apply(store->wallpaper());
    };
    Subscription settingsObservation = store->wallpaperSignal().subscribe(apply);
    apply();

    scheduler.run();
    whenDisplayLost = nullptr;
    settingsObservation.reset();
    controller.stop();
    lookGuard.endAll();
    std::fflush(nullptr);
    return 0;
}
