/*
 * Support for the wallpaper end-to-end tests. It starts Xorg with the dummy driver, learns its
 * display number through a pipe, and lays out the requested 1920 x 1080 outputs side by side with
 * xrandr. WallpaperSession prepares the home and runtime folders and a fake host CPU-tick file,
 * then starts Xorg and openbox, optionally with the test's own X connection. That connection is
 * used to read root properties and sample screen pixels. The fixture also builds the environment
 * the program runs in and writes its settings file. TearDown stops the program, the window
 * manager, the connection and Xorg, in that order.
 */
#include "WallpaperE2ESupport.h"

#include "XvfbServer.h"

#include "murel/BuildConfig.h"
#include "support/Base64.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace murel::testing::wallpaper {

void WallpaperXorgServer::start(const std::filesystem::path& folder, int displays)
{
    // Real RandR outputs DUMMY0..DUMMY15 on one wide screen (Xvfb has one fixed output).
    std::filesystem::path configuration = std::filesystem::path(MUREL_SOURCE_DIRECTORY) / "tests/e2e/xorg-dummy.conf";
    // Xorg writes its display number to the write end it is told about through -displayfd;
    // keepOpen keeps that end open in the child.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        throw std::runtime_error("no pipe for Xorg");
    server_.start({"Xorg", "-displayfd", std::to_string(pipeEnds[1]), "-config", configuration.string(), "-noreset", "-nolisten", "tcp",
                      "-logfile", (folder / "xorg.log").string()},
        {.outputFile = folder / "xorg.out", .keepOpen = pipeEnds[1]});
    // Closing the parent's copy leaves Xorg as the only holder of the write end.
    close(pipeEnds[1]);
    std::string number = readDisplayNumber(pipeEnds[0], std::chrono::seconds(20));
    close(pipeEnds[0]);
    // No number within 20 seconds means the server did not come up; it is stopped before throwing.
    if (number.empty()) {
        stop();
        throw std::runtime_error("Xorg with the dummy driver did not start (xserver-xorg-video-dummy installed?)");
    }
    display_ = ":" + number;
    std::vector<std::string> layout;
    // DUMMY0 already has a mode; each later output gets 1920x1080 added and is placed at x = 1920
    // * index, e.g. three displays at 0, 1920 and 3840.
    for (int index = 0; index < displays; ++index) {
        std::string output = "DUMMY" + std::to_string(index);
        if (index > 0)
            xrandr({"--addmode", output, "1920x1080"});
        layout.insert(layout.end(), {"--output", output, "--mode", "1920x1080", "--pos", std::to_string(1920 * index) + "x0"});
    }
    if (!xrandr(layout))
        throw std::runtime_error("xrandr could not lay out the displays");
}

void WallpaperXorgServer::stop() { server_.stop(SIGTERM, Duration(60)); }

bool WallpaperXorgServer::xrandr(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> command {"xrandr"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The query below runs even when this command fails; the result is true only when both
    // succeed.
    bool done = runCommand(command, {{"DISPLAY", display_}}) == 0;
    // The dummy driver tells clients of a new layout only once someone polls the outputs.
    return runCommand({"xrandr", "--query"}, {{"DISPLAY", display_}}) == 0 && done;
}

int runCommand(const std::vector<std::string>& command, const std::map<std::string, std::string>& environment)
{
    // Output is discarded; -1 is returned when runToEnd yields no exit status.
    return runToEnd(command, {.environment = environment, .outputFile = "/dev/null"}).value_or(-1);
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // Searching again after the whole match counts non-overlapping occurrences: "aa" in "aaaa"
    // counts 2.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

void WallpaperSession::SetUp()
{
    std::filesystem::create_directories(home / ".config" / "murel");
    std::filesystem::create_directories(folder.path() / "runtime");
    // owner_all gives the runtime folder mode 0700, the only access an XDG runtime folder is meant
    // to have.
    std::filesystem::permissions(folder.path() / "runtime", std::filesystem::perms::owner_all);
    // Tick counters that never move: the machine's load, which others' builds and tests raise,
    // must not pause as busy a wallpaper that a test expects to play.
    writeHostTicks();
}

void WallpaperSession::advanceHostTicks(bool busy)
{
    auto now = std::chrono::steady_clock::now();
    // 64 processors at 100 ticks a second: the program's own rendering is a small share of it.
    uint64_t ticks = ticksAdvanced_ ? uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - *ticksAdvanced_).count()) * 64 / 10 : 0;
    ticksAdvanced_ = now;
    (busy ? busyTicks_ : idleTicks_) += ticks;
    writeHostTicks();
}

// Whole, so that the program never reads half a line.
void WallpaperSession::writeHostTicks() const
{
    // Written to a side file and renamed over the stat file, so a reader sees the old or the new
    // line, never a partial one. Busy ticks sit in the first field and idle ticks in the fourth.
    std::filesystem::path partial = hostStat().string() + ".partial";
    std::ofstream(partial) << "cpu  " << busyTicks_ << " 0 0 " << idleTicks_ << " 0 0 0 0 0 0\n";
    std::filesystem::rename(partial, hostStat());
}

void WallpaperSession::TearDown()
{
    program.stop(SIGKILL, Duration(5));
    windowManager.stop(SIGTERM, Duration(5));
    if (x)
        XCloseDisplay(x);
    xorg.stop();
}

void WallpaperSession::startDisplays(int displays)
{
    // Xorg and openbox start, but no connection is opened, so x stays null.
    xorg.start(folder.path(), displays);
    windowManager.start({"openbox"}, {.environment = {{"DISPLAY", xorg.display()}}, .outputFile = folder.path() / "openbox.log"});
}

void WallpaperSession::startDisplaysAndConnect(int displays)
{
    xorg.start(folder.path(), displays);
    x = XOpenDisplay(xorg.display().c_str());
    ASSERT_TRUE(x);
    windowManager.start({"openbox"}, {.environment = {{"DISPLAY", xorg.display()}}, .outputFile = folder.path() / "openbox.log"});
    // openbox sets _NET_SUPPORTING_WM_CHECK on the root once it manages the screen, so the wait
    // ends only after the window manager is ready.
    ASSERT_TRUE(waitUntil([&] { return !property(DefaultRootWindow(x), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty(); }));
}

std::vector<unsigned long> WallpaperSession::property(unsigned long window, const char* name, unsigned long kind) const
{
    Atom type;
    int format;
    unsigned long count, remaining;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    // Asks for at most 1024 items; Xlib hands 32-bit property data back as longs, so each item is
    // an unsigned long. A missing property or a failed call gives an empty vector.
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 1024, False, kind, &type, &format, &count, &remaining, &data) == Success && data) {
        auto* items = reinterpret_cast<unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return values;
}

unsigned long long WallpaperSession::pixels(int display) const
{
    // Samples a 120 x 120 square at x 900 within the display's 1920-pixel column, y 480, taking
    // every third pixel both ways (1600 pixels) into a wrapping hash meant only for equality
    // checks.
    XImage* image = XGetImage(x, DefaultRootWindow(x), 1920 * display + 900, 480, 120, 120, AllPlanes, ZPixmap);
    unsigned long long sum = 0;
    for (int row = 0; row < 120; row += 3)
        for (int column = 0; column < 120; column += 3)
            sum = sum * 31 + XGetPixel(image, column, row);
    XDestroyImage(image);
    return sum;
}

bool WallpaperSession::plays(int display) const
{
    auto first = pixels(display);
    // A machine that others keep busy gives the engine's software renderer few turns.
    return waitUntil([&] { return pixels(display) != first; }, std::chrono::seconds(30));
}

std::map<std::string, std::string> WallpaperSession::environment() const
{
    auto variables = environmentWithoutLogLevel();
    // The same environment as below, plus MUREL_LOG_STDERR set to info.
    variables["MUREL_LOG_STDERR"] = "info";
    return variables;
}

std::map<std::string, std::string> WallpaperSession::environmentWithoutLogLevel() const
{
    // Keeps the program inside the test's home and runtime folders, puts GSettings on its keyfile
    // backend, sets NO_AT_BRIDGE to 1, and points MUREL_HOST_STAT at the fake tick file.
    return {{"DISPLAY", xorg.display()}, {"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()}, {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"XDG_RUNTIME_DIR", (folder.path() / "runtime").string()}, {"GSETTINGS_BACKEND", "keyfile"}, {"NO_AT_BRIDGE", "1"},
        {"MUREL_HOST_STAT", hostStat().string()}};
}

std::filesystem::path WallpaperSession::settingsFile() const
{
    return home / ".config" / "murel" / (std::string(build::teamPrefix) + "." + build::appBundleIdentifier + ".json");
}

void WallpaperSession::writeSettings(const nlohmann::json& settings) const
{
    // The settings are serialised, Base64-encoded and stored as the data of "wallpaper.v1",
    // replacing the file's whole content.
    std::ofstream(settingsFile()) << nlohmann::json {{"wallpaper.v1", {{"data", Base64::encode(settings.dump())}}}}.dump();
}

}  // namespace murel::testing::wallpaper
