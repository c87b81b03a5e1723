// murel-saver run the way X screen saver daemons run their programs: by the real daemon as an
// unprivileged user, by this test with the daemon's environment and signal, in a small
// preview window, and the saver view itself on the real engine in such a window.

#include "E2ESupport.h"
#include "MurelSaverViewController.h"
#include "SaverE2ESupport.h"
#include "XvfbServer.h"

#include "content/Library.h"
#include "content/ShaderSelection.h"
#include "linux/base/JsonFileDefaultsSuite.h"
#include "linux/saver/GtkSaverSurface.h"
#include "linux/saver/SaverHostWindow.h"
#include "saver/MurelSaverView.h"
#include "settings/SettingsStore.h"

#include "fakes/FakeSaverHostFacts.h"
#include "linux/testing/MachineSystemBus.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
// After gtest: X11 defines None and Status as macros.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace murel::testing {
namespace {

const std::filesystem::path program = std::filesystem::path(MUREL_PROGRAM_DIRECTORY) / "murel-saver";

constexpr const char* itemFrag = R"(uniform float u_time;
uniform vec2 u_resolution;
void main() {
    vec2 uv = gl_FragCoord.xy / u_resolution;
    // Dark colours only, so that bright digits can only be the clock's.
    gl_FragColor = vec4(0.3 * uv.x, 0.3 * uv.y, 0.2 + 0.1 * sin(u_time), 1.0);
})";

// The digits of the clock the screen saver shows: plain green, on no glass.
constexpr unsigned digitColour = 0x00FF00;

// An imported item in the home's library, selected for the wallpaper and so the screen saver,
// with a clock of green digits.
MurelItem selectImportedItem(const SaverHome& home)
{
    Library library(home.dataHome() / "murel/Library/Items");
    MurelItem item;
    item.id = "gradient";
    item.name = "Gradient";
    item.shader = {std::nullopt, "Gradient", itemFrag};
    MurelItem stored = library.add(item);
    auto suite = Linux::JsonFileDefaultsSuite::open(SettingsStore::appGroupID(), home.configHome() / "murel");
    SettingsStore store(suite, false);
    WallpaperSettings wallpaper = store.wallpaper();
    wallpaper.shaderID = ShaderSelection::selectionItemID(stored.id);
    store.setWallpaper(wallpaper);
    store.modifyScreensaver([](ScreensaverSettings& screensaver) {
        screensaver.clock.tint = ClockSettings::Tint::custom;
        screensaver.clock.customColor = "#00FF00";
        screensaver.clock.surface = ClockSettings::Surface::solid;
    });
    store.flush();
    home.handOver();
    return stored;
}

bool markNames(const SaverHome& home, const std::string& itemID)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(home.dataHome() / "murel/Library/LookGuard/marks", error))
        if (entry.path().filename().string().starts_with(LookGuard::name(itemID)))
            return true;
    return false;
}

// A plain X window of the test's own, mapped on the root window.
struct HostWindow {
    HostWindow(int width, int height)
    {
        Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(x, DefaultScreen(x));
        id = XCreateWindow(x, DefaultRootWindow(x), 0, 0, width, height, 0, CopyFromParent, InputOutput, CopyFromParent,
            CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(x, id);
        XSync(x, False);
    }
    ~HostWindow() { destroy(); }
    void destroy()
    {
        if (!id)
            return;
        Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        XDestroyWindow(x, id);
        XSync(x, False);
        id = 0;
    }
    std::string hex() const
    {
        char text[32];
        std::snprintf(text, sizeof text, "0x%lx", id);
        return text;
    }
    unsigned long id = 0;
};

bool holdsProgramWindow(unsigned long host, pid_t pid)
{
    for (unsigned long child : childWindows(host))
        if (windowPID(child) == pid)
            return true;
    return false;
}

bool playsSomething(unsigned long window)
{
    return runUntil([&] { return pictureOf(window).distinctColours > 64; }, Duration(30));
}

bool showsTheClock(unsigned long window)
{
    return runUntil([&] { return pictureOf(window).holds(digitColour, 6); }, Duration(30));
}

TEST(SaverE2E, RunsInsideTheScreenSaverDaemonAndEndsCleanlyOnDeactivation)
{
    // The daemon runs as nobody, who may not enter this checkout.
    InstalledPrograms installed;
    const auto program = installed.program("murel-saver");
    SaverHome home(true);
    MurelItem item = selectImportedItem(home);
    std::ofstream(home.folder.path() / ".xscreensaver") << "mode: one\nselected: 0\nlock: False\ntimeout: 1:00:00\n"
                                                         << "splash: False\nfade: False\nunfade: False\n"
                                                         << "programs: " << program.string() << " --root\n";
    home.handOver();
    auto environment = home.environment();
    auto log = home.folder.path() / "daemon.log";
    // Orphans of the daemon come to this process, so the program's exit status can be read.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    ChildProcess daemon = startChild({"xscreensaver", "-no-splash", "-verbose"}, environment, RunAs::Nobody, log);
    ASSERT_TRUE(runUntil([&] { return runAsCommand({"xscreensaver-command", "-time"}, environment, RunAs::Nobody) == 0; }, Duration(20)))
        << readFile(log);
    ASSERT_EQ(runAsCommand({"xscreensaver-command", "-activate"}, environment, RunAs::Nobody), 0);

    // The daemon may end the first program it starts and start another: the one found must still
    // be there to be read.
    std::vector<pid_t> saver;
    std::optional<std::string> hostText;
    ASSERT_TRUE(runUntil([&] {
        saver = processesOf(program, daemon.pid());
        hostText = saver.empty() ? std::nullopt : environmentOf(saver.front(), "XSCREENSAVER_WINDOW");
        return hostText.has_value();
    }, Duration(20))) << readFile(log);
    pid_t pid = saver.front();
    auto host = Linux::SaverHostWindow::parseWindowID(*hostText);
    ASSERT_TRUE(host);

    ASSERT_TRUE(waitForText(log, "started 1280x800 light=false host=/usr/libexec/xscreensaver/xscreensaver-gfx")) << readFile(log);
    EXPECT_TRUE(runUntil([&] { return holdsProgramWindow(*host, pid); }, Duration(5)));
    EXPECT_TRUE(runUntil([&] { return markNames(home, item.id); }, Duration(20))) << readFile(log);
    EXPECT_TRUE(playsSomething(rootWindowID()));
    EXPECT_TRUE(showsTheClock(rootWindowID()));

    ASSERT_EQ(runAsCommand({"xscreensaver-command", "-deactivate"}, environment, RunAs::Nobody), 0);
    int status = -1;
    bool gone = runUntil([&] {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return true;
        return !std::filesystem::exists("/proc/" + std::to_string(pid));
    }, Duration(10));
    ASSERT_TRUE(gone);
    // Reaped here when the daemon's helper went first; otherwise the helper reaped it.
    if (status != -1) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << readFile(log);
    }
    EXPECT_EQ(home.markCount(), 0u);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(SaverE2E, DrivenTheDaemonsWayItPlaysTheSelectionAndSigtermExitsWithZero)
{
    SaverHome home(false);
    MurelItem item = selectImportedItem(home);
    HostWindow host(1280, 800);
    auto environment = home.environment();
    environment["XSCREENSAVER_WINDOW"] = host.hex();
    auto log = home.folder.path() / "saver.log";
    ChildProcess saver = startChild({program.string(), "--root"}, environment, RunAs::ThisUser, log);

    ASSERT_TRUE(waitForText(log, "started 1280x800 light=false")) << readFile(log);
    EXPECT_TRUE(runUntil([&] { return holdsProgramWindow(host.id, saver.pid()); }, Duration(5)));
    EXPECT_TRUE(runUntil([&] { return markNames(home, item.id); }, Duration(20))) << readFile(log);
    EXPECT_TRUE(playsSomething(host.id));
    EXPECT_TRUE(showsTheClock(host.id));

    saver.signal(SIGTERM);
    auto status = saver.wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << readFile(log);
    EXPECT_EQ(home.markCount(), 0u);
}

TEST(SaverE2E, APreviewWindowPlaysLightAndItsDestructionEndsTheProgram)
{
    SaverHome home(false);
    MurelItem item = selectImportedItem(home);
    HostWindow host(400, 300);
    auto log = home.folder.path() / "saver.log";
    ChildProcess saver = startChild({program.string(), "--window-id", host.hex()}, home.environment(), RunAs::ThisUser, log);

    ASSERT_TRUE(waitForText(log, "host size 400x300, not a display's, plays at 1280x800")) << readFile(log);
    ASSERT_TRUE(waitForText(log, "light=true")) << readFile(log);
    EXPECT_TRUE(playsSomething(host.id));
    EXPECT_TRUE(runUntil([&] { return markNames(home, item.id); }, Duration(20))) << readFile(log);

    host.destroy();
    auto status = saver.wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << readFile(log);
    EXPECT_EQ(home.markCount(), 0u);
}

// The lines GLib, GDK and GTK print about faults they see ("Gdk-WARNING **", "GLib-GObject-CRITICAL **").
std::vector<std::string> toolkitComplaints(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        if (line.find("-WARNING **") != std::string::npos || line.find("-CRITICAL **") != std::string::npos)
            lines.push_back(line);
    return lines;
}

// A host window that goes is a normal end, however it goes: destroyed by its owner, or taken by
// the X server when its client ends. The program ends with 0 and without a toolkit complaint.
TEST(SaverE2E, AHostWindowThatGoesEndsTheProgramQuietly)
{
    for (bool clientEnds : {false, true}) {
        SCOPED_TRACE(clientEnds ? "its client ends" : "its owner destroys it");
        SaverHome home(false);
        MurelItem item = selectImportedItem(home);
        // A client of its own, so that closing its connection takes the window with it.
        Display* owner = XOpenDisplay(DisplayString(GDK_DISPLAY_XDISPLAY(gdk_display_get_default())));
        ASSERT_TRUE(owner);
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(owner, DefaultScreen(owner));
        unsigned long host = XCreateWindow(owner, DefaultRootWindow(owner), 0, 0, 400, 300, 0, CopyFromParent, InputOutput,
            CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(owner, host);
        XSync(owner, False);
        auto log = home.folder.path() / "saver.log";
        ChildProcess saver = startChild({program.string(), "--window-id", std::to_string(host)}, home.environment(), RunAs::ThisUser, log);
        ASSERT_TRUE(runUntil([&] { return markNames(home, item.id); }, Duration(20))) << readFile(log);
        EXPECT_TRUE(playsSomething(host)) << readFile(log);

        if (!clientEnds) {
            XDestroyWindow(owner, host);
            XSync(owner, False);
        }
        XCloseDisplay(owner);
        auto status = saver.wait();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << readFile(log);
        EXPECT_EQ(toolkitComplaints(readFile(log)), std::vector<std::string>()) << readFile(log);
    }
}

// A daemon may end its window before the program it started gets to it: a normal end too, with
// nothing to say at the level a user gets without asking.
TEST(SaverE2E, ADaemonsWindowGoneBeforeTheStartEndsQuietly)
{
    SaverHome home(false);
    auto bus = home.folder.path() / "bus";
    ChildProcess sessionBus = startChild({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus.string()}, {}, RunAs::ThisUser, {});
    ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(bus); }, Duration(10)));
    HostWindow host(400, 300);
    auto environment = home.environment();
    environment.erase("MUREL_LOG_STDERR");
    environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus.string();
    environment["XSCREENSAVER_WINDOW"] = host.hex();
    host.destroy();
    auto log = home.folder.path() / "saver.log";
    ChildProcess saver = startChild({program.string(), "--root"}, environment, RunAs::ThisUser, log);
    auto status = saver.wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_EQ(readFile(log), "");
}

// Embedded in-process: the host's end is told once, the window is left unrealized for GTK to
// take down the ordinary way, and the toolkit logs nothing about it.
TEST(SaverE2E, TheHostsEndIsToldOnceAndLeavesTheWindowUnrealized)
{
    std::vector<std::string> complaints;
    GLogFunc previous = g_log_set_default_handler([](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
        if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))
            static_cast<std::vector<std::string>*>(data)->push_back(std::string(domain ? domain : "") + ": " + message);
    }, &complaints);
    HostWindow host(400, 300);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_container_add(GTK_CONTAINER(window), gtk_drawing_area_new());
    int ends = 0;
    auto embedded = Linux::SaverHostWindow::embed(host.id, window, {.destroyed = [&] { ++ends; }});
    ASSERT_TRUE(embedded);
    runUntil([&] { return gtk_widget_get_mapped(window); }, Duration(5));

    host.destroy();
    EXPECT_TRUE(runUntil([&] { return ends > 0; }, Duration(5)));
    runFor(Duration(0.3));
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(gtk_widget_get_realized(window));
    embedded.reset();
    gtk_widget_destroy(window);
    runFor(Duration(0.1));
    g_log_set_default_handler(previous, nullptr);
    EXPECT_EQ(complaints, std::vector<std::string>());
}

// Tried out in a window of its own, no daemon hosts it: the program that started it may end at
// once (a launcher, a shell), and the play must not stop with it.
TEST(SaverE2E, InAWindowOfItsOwnItHasNoHost)
{
    SaverHome home(false);
    auto log = home.folder.path() / "saver.log";
    ChildProcess saver = startChild({program.string()}, home.environment(), RunAs::ThisUser, log);
    ASSERT_TRUE(waitForText(log, "started ")) << readFile(log);
    EXPECT_NE(readFile(log).find(" host=? "), std::string::npos) << readFile(log);
    EXPECT_EQ(readFile(log).find("look guard: kill(host"), std::string::npos) << readFile(log);

    saver.signal(SIGTERM);
    auto status = saver.wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// The shown top-level window of a program (GDK names the program in its hidden leader window too).
std::optional<unsigned long> topLevelWindowOf(pid_t pid)
{
    Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    for (unsigned long window : childWindows(rootWindowID())) {
        XWindowAttributes attributes;
        gdk_x11_display_error_trap_push(gdk_display_get_default());
        bool shown = XGetWindowAttributes(x, window, &attributes) && attributes.map_state == IsViewable;
        gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
        if (shown && windowPID(window) == pid)
            return window;
    }
    return std::nullopt;
}

// Its own window closed by another client, whether it asks (a window manager's close, Alt+F4) or
// destroys the window outright (`xdotool windowclose`): the program ends with 0, leaves no mark
// and has no toolkit complaint.
TEST(SaverE2E, ItsOwnWindowClosedByAnotherClientEndsTheProgram)
{
    for (bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "asked to close");
        SaverHome home(false);
        MurelItem item = selectImportedItem(home);
        auto log = home.folder.path() / "saver.log";
        ChildProcess saver = startChild({program.string()}, home.environment(), RunAs::ThisUser, log);
        ASSERT_TRUE(runUntil([&] { return markNames(home, item.id); }, Duration(20))) << readFile(log);
        std::optional<unsigned long> window;
        ASSERT_TRUE(runUntil([&] { return (window = topLevelWindowOf(saver.pid())).has_value(); }, Duration(10)));

        Display* other = XOpenDisplay(DisplayString(GDK_DISPLAY_XDISPLAY(gdk_display_get_default())));
        ASSERT_TRUE(other);
        if (destroyed) {
            XDestroyWindow(other, *window);
        } else {
            XEvent close {};
            close.xclient.type = ClientMessage;
            close.xclient.window = *window;
            close.xclient.message_type = XInternAtom(other, "WM_PROTOCOLS", False);
            close.xclient.format = 32;
            close.xclient.data.l[0] = long(XInternAtom(other, "WM_DELETE_WINDOW", False));
            close.xclient.data.l[1] = CurrentTime;
            XSendEvent(other, *window, False, NoEventMask, &close);
        }
        XCloseDisplay(other);
        auto status = saver.wait();
        ASSERT_TRUE(status) << readFile(log);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << readFile(log);
        EXPECT_EQ(toolkitComplaints(readFile(log)), std::vector<std::string>()) << readFile(log);
        EXPECT_EQ(home.markCount(), 0u);
    }
}

// Tried out from a terminal, it is ended the terminal's ways: a play ended so must leave no mark,
// or the next sweep would quarantine a healthy item.
TEST(SaverE2E, EndedFromATerminalItLeavesNoMark)
{
    for (int signal : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        SaverHome home(false);
        MurelItem item = selectImportedItem(home);
        auto log = home.folder.path() / "saver.log";
        ChildProcess saver = startChild({program.string()}, home.environment(), RunAs::ThisUser, log);
        ASSERT_TRUE(runUntil([&] { return markNames(home, item.id); }, Duration(20))) << readFile(log);

        saver.signal(signal);
        auto status = saver.wait();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        EXPECT_EQ(home.markCount(), 0u);
    }
}

// The X server going away (a session's end, a crash) ends the program; its play must leave no
// mark then either.
TEST(SaverE2E, LosingTheDisplayLeavesNoMark)
{
    XvfbServer server;
    server.start();
    SaverHome home(false);
    MurelItem item = selectImportedItem(home);
    auto environment = home.environment();
    environment["DISPLAY"] = server.display();
    auto log = home.folder.path() / "saver.log";
    ChildProcess saver = startChild({program.string()}, environment, RunAs::ThisUser, log);
    ASSERT_TRUE(runUntil([&] { return markNames(home, item.id); }, Duration(20))) << readFile(log);

    server.stop();
    ASSERT_TRUE(saver.wait()) << readFile(log);
    EXPECT_EQ(home.markCount(), 0u) << readFile(log);
}

// What a user typing the command, or a daemon's configuration, gets back: one line and where to
// read more for a command it cannot use (exit 2), one line saying what is missing when it cannot run
// (exit 1), the asked-for text otherwise (exit 0).
TEST(SaverE2E, CommandLines)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        int exitStatus;
        const char* message;
    };
    const Case cases[] = {
        {"help", {"--help"}, {}, 0, "  --window-id ID   draw into the X window ID"},
        {"help with one dash", {"-help"}, {}, 0, "usage: murel-saver [--root | --window-id ID"},
        {"help tells the exit statuses", {"--help"}, {}, 0,
            "Exit status: 0 when it ended as asked (or its host window went away), 1 when it could not run\n"
            "or do what was asked, 2 for a command line it cannot use.\n"},
        {"version", {"--version"}, {}, 0, "murel-saver "},
        {"unknown option", {"--fullscreen"}, {}, 2, "murel-saver: unknown option \"--fullscreen\"\nTry 'murel-saver --help' for more information.\n"},
        {"missing window id", {"--window-id"}, {}, 2, "murel-saver: --window-id needs a window number\n"},
        {"window id not a number", {"--window-id", "12abc"}, {}, 2, "--window-id needs a window number, not \"12abc\""},
        {"root and a window id", {"--root", "--window-id", "0x400001"}, {}, 2, "--root and --window-id name different windows"},
        {"window that does not exist", {"--window-id", "0x7fffff1"}, {}, 2, "murel-saver: --window-id 0x7fffff1: no such window\n"},
        {"window that does not exist, in decimal", {"--window-id", "12345"}, {}, 2, "murel-saver: --window-id 12345: no such window\n"},
        {"window that does not exist, attached", {"-window-id=0X7FFFFF1"}, {}, 2, "murel-saver: --window-id 0X7FFFFF1: no such window\n"},
        {"environment window not a number", {"--root"}, {{"XSCREENSAVER_WINDOW", "screen"}}, 2, "XSCREENSAVER_WINDOW is not a window number"},
        {"no display", {}, {{"DISPLAY", ""}}, 1,
            "murel-saver: cannot open the X display (it needs an X11 session; DISPLAY is not set)\n"},
        {"a display that is not there", {"--root"}, {{"DISPLAY", ":4093"}}, 1,
            "murel-saver: cannot open the X display (it needs an X11 session; DISPLAY is \":4093\")\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaverHome home(false);
        auto environment = home.environment();
        for (const auto& [name, value] : c.environment)
            environment[name] = value;
        auto log = home.folder.path() / "saver.log";
        std::vector<std::string> arguments = {program.string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ChildProcess saver = startChild(arguments, environment, RunAs::ThisUser, log);
        auto status = saver.wait(Duration(20));
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.exitStatus) << *status;
        EXPECT_NE(readFile(log).find(c.message), std::string::npos) << readFile(log);
    }
}

// At the log level a user gets without asking, a run that goes well says nothing.
TEST(SaverE2E, ARunThatGoesWellPrintsNothing)
{
    SaverHome home(false);
    MurelItem item = selectImportedItem(home);
    auto bus = home.folder.path() / "bus";
    ChildProcess sessionBus = startChild({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus.string()}, {}, RunAs::ThisUser, {});
    ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(bus); }, Duration(10)));
    HostWindow host(1280, 800);
    auto environment = home.environment();
    environment.erase("MUREL_LOG_STDERR");
    environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus.string();
    environment["XSCREENSAVER_WINDOW"] = host.hex();
    auto log = home.folder.path() / "saver.log";
    ChildProcess saver = startChild({program.string(), "--root"}, environment, RunAs::ThisUser, log);
    ASSERT_TRUE(runUntil([&] { return markNames(home, item.id); }, Duration(20))) << readFile(log);
    EXPECT_TRUE(showsTheClock(host.id));

    saver.signal(SIGTERM);
    auto status = saver.wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_EQ(readFile(log), "");
}

// Makers that keep the module's settings, look guard and library in folder, away from the user's.
SaverModule::Makers makersIn(const std::filesystem::path& folder, SaverActivity& activity)
{
    SaverModule::Makers makers;
    makers.store = [folder] { return std::make_unique<SettingsStore>(Linux::JsonFileDefaultsSuite::open("saver", folder / "defaults"), false); };
    makers.lookGuard = [folder] { return LookGuard(folder / "guard", getpid(), "boot", LookGuard::processIsAlive); };
    makers.activity = [&activity]() -> SaverActivity& { return activity; };
    makers.library = [folder] { return std::make_unique<Library>(folder / "Items"); };
    return makers;
}

TEST(SaverE2E, ALightRunTellsTheRealPageBatteryTierAtThirtyFramesPerSecond)
{
    TemporaryFolder folder;
    std::filesystem::create_directories(folder.path() / "defaults");
    SaverActivity activity(nullptr, SaverActivity::startName, SaverActivity::stopName);
    SaverModule module(sampleStageDirectory(), makersIn(folder.path(), activity));

    HostWindow host(400, 300);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    Linux::GtkSaverSurface surface(window);
    FakeSaverHostFacts facts;
    MurelSaverView view({0, 0, 400, 300}, true, module, surface, facts, nullptr);
    auto embedded = Linux::SaverHostWindow::embed(host.id, window, {.sizeChanged = [&](Size size) { view.hostSizeChanged(size); }});
    ASSERT_TRUE(embedded);
    surface.setAttached(true);
    view.viewDidMoveToWindow();
    view.hostSizeChanged(embedded->size());
    ASSERT_TRUE(view.stage());
    EXPECT_TRUE(view.runsLight());

    std::optional<StageEvent::Stats> stats;
    auto handler = view.stage()->onEvent;
    view.stage()->onEvent = [&](const StageEvent& event) {
        if (auto* reported = event.as<StageEvent::Stats>())
            stats = *reported;
        handler(event);
    };
    ASSERT_TRUE(runUntil([&] { return stats.has_value(); }, Duration(20)));
    EXPECT_EQ(stats->maxFps, 30);
    EXPECT_EQ(stats->renderScale, 0.5);
    EXPECT_LE(stats->fps, 31);
    EXPECT_TRUE(runUntil([&] { return surface.webViewAlpha() == 1; }, Duration(10)));

    view.stopStage("test over");
    embedded.reset();
    gtk_widget_destroy(window);
}

// The web view starts transparent and fades in: what shows through until then is black, not the
// theme's window colour.
TEST(SaverE2E, TheSurfaceIsBlackBehindItsWebView)
{
    HostWindow host(200, 100);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    Linux::GtkSaverSurface surface(window);
    auto embedded = Linux::SaverHostWindow::embed(host.id, window, {});
    ASSERT_TRUE(embedded);
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(window); }, Duration(5)));
    runFor(Duration(0.3));

    WindowPicture picture = pictureOf(host.id);
    EXPECT_EQ(picture.distinctColours, 1u);
    EXPECT_TRUE(picture.holds(0x000000, 0));
    embedded.reset();
    gtk_widget_destroy(window);
}

// A saver view that cannot be made must not take the process down: the window stays a plain
// empty view and every later call of the host does nothing.
TEST(SaverE2E, AViewThatCannotBeMadeLeavesAnEmptyWindow)
{
    TemporaryFolder folder;
    SaverActivity activity(nullptr, SaverActivity::startName, SaverActivity::stopName);
    SaverModule module(sampleStageDirectory(), makersIn(folder.path(), activity));
    FakeSaverHostFacts facts;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    LogMark mark;
    {
        MurelSaverViewController controller(window, module, facts, false, SaverMachine {}, nullptr, std::nullopt,
            [](Rect) -> std::unique_ptr<MurelSaverView> { throw std::runtime_error("out of clock faces"); });
        ASSERT_NO_THROW(controller.loadView());
        EXPECT_FALSE(controller.saverView());
        EXPECT_TRUE(mark.contains("the screen saver view could not be made: out of clock faces"));

        controller.viewDidMoveToWindow();
        controller.remoteViewSizeChanged({1280, 800});
        controller.startAnimation();
        runFor(Duration(1.5));
        controller.stopAnimation();
        controller.invalidate();
        GList* children = gtk_container_get_children(GTK_CONTAINER(controller.surface().overlay()));
        EXPECT_EQ(g_list_length(children), 0u);
        g_list_free(children);
    }
    gtk_widget_destroy(window);
}

}  // namespace
}  // namespace murel::testing

namespace murel::testing {
namespace {

// The sheet ends itself and asks once for the clock editor; when no application is set up for
// murel: links, the user is told so instead of nothing happening.
TEST(SaverE2E, OptionsDialogEndsItselfAndAsksForTheClockEditorOnce)
{
    for (bool handled : {true, false}) {
        SCOPED_TRACE(handled ? "a handler of murel: links" : "no handler");
        SaverHome home(false);
        auto opened = home.folder.path() / "opened";
        if (handled) {
            auto handler = home.folder.path() / "open-clock.sh";
            std::ofstream(handler) << "#!/bin/sh\necho \"$1\" >> " << opened.string() << "\n";
            std::filesystem::permissions(handler, std::filesystem::perms::owner_all);
            std::filesystem::create_directories(home.dataHome() / "applications");
            std::ofstream(home.dataHome() / "applications/murel-clock-test.desktop")
                << "[Desktop Entry]\nType=Application\nName=Clock settings\nExec=" << handler.string()
                << " %u\nMimeType=x-scheme-handler/murel;\n";
            std::ofstream(home.configHome() / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/murel=murel-clock-test.desktop\n";
        }
        auto log = home.folder.path() / "options.log";
        ChildProcess options = startChild({program.string(), "--configure"}, home.environment(), RunAs::ThisUser, log);
        auto status = options.wait(Duration(20));
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == (handled ? 0 : 1)) << *status;
        std::string text = readFile(log);
        EXPECT_NE(text.find("options sheet ends (1)"), std::string::npos) << text;
        EXPECT_NE(text.find("options sheet gone (1)"), std::string::npos) << text;
        EXPECT_NE(text.find("options open Murel's editor (1)"), std::string::npos) << text;
        const char* untold = "murel-saver: no application is set up to open clock settings (murel://clock)\n";
        EXPECT_EQ(text.find(untold) != std::string::npos, !handled) << text;
        if (handled) {
            EXPECT_TRUE(runUntil([&] { return readFile(opened) == "murel://clock\n"; }, Duration(10))) << readFile(opened);
        }
    }
}

}  // namespace
}  // namespace murel::testing

namespace murel::testing {
namespace {

TEST(SaverE2E, TheClockHidesWhileTheSessionIsLockedAndComesBackAfterTheUnlock)
{
    if (!dbusmockAvailable())
        GTEST_SKIP() << "no python3-dbusmock";
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.available());
    MockService logind(bus, "logind");
    ASSERT_TRUE(bus.waitForOwner("org.freedesktop.login1"));
    ASSERT_TRUE(bus.call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "AddSession",
        g_variant_new("(ssusb)", "c1", "seat0", 1000u, "someone", TRUE)));

    SaverHome home(false);
    selectImportedItem(home);
    HostWindow host(1280, 800);
    auto environment = home.environment();
    environment["XSCREENSAVER_WINDOW"] = host.hex();
    environment["DBUS_SYSTEM_BUS_ADDRESS"] = bus.address();
    environment["XDG_SESSION_ID"] = "c1";
    auto log = home.folder.path() / "saver.log";
    ChildProcess saver = startChild({program.string(), "--root"}, environment, RunAs::ThisUser, log);
    ASSERT_TRUE(showsTheClock(host.id)) << readFile(log);

    const char* session = "/org/freedesktop/login1/session/c1";
    ASSERT_TRUE(bus.call("org.freedesktop.login1", session, "org.freedesktop.login1.Session", "Lock", nullptr));
    ASSERT_TRUE(waitForText(log, "lock screen shown")) << readFile(log);
    EXPECT_TRUE(runUntil([&] { return !pictureOf(host.id).holds(digitColour, 6); }, Duration(10)));
    EXPECT_TRUE(playsSomething(host.id));

    ASSERT_TRUE(bus.call("org.freedesktop.login1", session, "org.freedesktop.login1.Session", "Unlock", nullptr));
    ASSERT_TRUE(waitForText(log, "lock screen hidden")) << readFile(log);
    EXPECT_TRUE(showsTheClock(host.id)) << readFile(log);
}

}  // namespace
}  // namespace murel::testing
