// The live wallpaper program on an X server with two real displays and a window manager.

#include "ThumbnailE2ESupport.h"
#include "WallpaperE2ESupport.h"

#include "murel/BuildConfig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

namespace murel::testing {
namespace {

using namespace wallpaper;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct ClientWindow {
    Window window;
    bool isDesktop;
    XRectangle frame;
};

class WallpaperProgramE2E : public WallpaperSession {
protected:
    void SetUp() override
    {
        WallpaperSession::SetUp();
        startDisplaysAndConnect(2);
    }

    // Starts the program and waits until every display plays.
    void startProgram(nlohmann::json settings = {{"isEnabled", true}, {"pauseWhenCovered", true}}, std::map<std::string, std::string> extra = {})
    {
        launch(settings, extra);
        ASSERT_TRUE(waitUntil([&] { return runningDisplays().size() == 2; })) << readFile(log());
    }
    // Starts the program without waiting; at its default log level unless the environment says.
    void launch(nlohmann::json settings, std::map<std::string, std::string> extra = {}, bool defaultLogLevel = false)
    {
        writeSettings(settings);
        auto variables = environment();
        for (auto& [name, value] : extra)
            variables[name] = value;
        std::vector<std::string> command = {"dbus-run-session", "--", programPath};
        if (defaultLogLevel)
            command.insert(command.begin(), {"env", "-u", "MUREL_LOG_STDERR"});
        program.start(command, {.environment = variables, .outputFile = log()});
    }
    // The programs as `cmake --install` lays them out, in a prefix of this test's own.
    fs::path install()
    {
        fs::path prefix = folder.path() / "prefix";
        auto installed = murel::testing::runCommand({"cmake", "--install", fs::path(MUREL_PROGRAM_DIRECTORY).parent_path().string(), "--prefix", prefix.string()});
        EXPECT_EQ(installed.exitStatus, 0) << installed.output << installed.errors;
        return prefix;
    }
    bool logged(const std::string& text, size_t from = 0) const { return readFile(log()).find(text, from) != std::string::npos; }
    size_t logMark() const { return readFile(log()).size(); }
    // The displays whose latest log line says they run.
    std::set<std::string> runningDisplays() const
    {
        std::map<std::string, bool> running;
        const std::string text = readFile(log());
        std::regex line("display ([0-9]+) (running|paused)");
        for (std::sregex_iterator match(text.begin(), text.end(), line), end; match != end; ++match)
            running[(*match)[1]] = (*match)[2] == "running";
        std::set<std::string> ids;
        for (const auto& [id, runs] : running)
            if (runs)
                ids.insert(id);
        return ids;
    }
    std::string outputID(const std::string& name) const
    {
        XRRScreenResources* resources = XRRGetScreenResources(x, DefaultRootWindow(x));
        std::string id;
        for (int index = 0; index < resources->noutput; ++index) {
            XRROutputInfo* info = XRRGetOutputInfo(x, resources, resources->outputs[index]);
            if (name == info->name)
                id = std::to_string(resources->outputs[index]);
            XRRFreeOutputInfo(info);
        }
        XRRFreeScreenResources(resources);
        return id;
    }
    // Managed windows, bottom to top.
    std::vector<ClientWindow> stacking()
    {
        XSync(x, False);
        Atom desktop = XInternAtom(x, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
        std::vector<ClientWindow> windows;
        for (unsigned long window : property(DefaultRootWindow(x), "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) {
            auto types = property(window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
            int rootX = 0, rootY = 0;
            Window child;
            XWindowAttributes attributes {};
            XGetWindowAttributes(x, window, &attributes);
            XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &rootX, &rootY, &child);
            windows.push_back({window, std::find(types.begin(), types.end(), desktop) != types.end(),
                {short(rootX), short(rootY), (unsigned short)attributes.width, (unsigned short)attributes.height}});
        }
        return windows;
    }
    std::vector<ClientWindow> desktopWindows()
    {
        auto all = stacking();
        std::erase_if(all, [](const ClientWindow& window) { return !window.isDesktop; });
        return all;
    }
    // An ordinary application window at the first display's top left.
    Window mapNormalWindow(int height = 1080)
    {
        Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1920, height, 0, 0, 0xFFFFFF);
        XSizeHints hints {};
        hints.flags = USPosition | USSize;
        hints.width = 1920;
        hints.height = height;
        XSetWMNormalHints(x, window, &hints);
        XMapWindow(x, window);
        XSync(x, False);
        return window;
    }
    // The colours found in a block in the middle of a display.
    std::set<unsigned long> colours(int display)
    {
        XImage* image = XGetImage(x, DefaultRootWindow(x), 1920 * display + 900, 480, 120, 120, AllPlanes, ZPixmap);
        std::set<unsigned long> found;
        for (int row = 0; row < 120; row += 3)
            for (int column = 0; column < 120; column += 3)
                found.insert(XGetPixel(image, column, row) & 0xFFFFFF);
        XDestroyImage(image);
        return found;
    }

    std::string programPath = wallpaperProgram();
};

TEST_F(WallpaperProgramE2E, EachDisplayPlaysInADesktopWindowBelowNormalWindows)
{
    startProgram();
    EXPECT_EQ(runningDisplays(), (std::set<std::string> {outputID("DUMMY0"), outputID("DUMMY1")}));
    // The window manager takes the windows on in its own time.
    ASSERT_TRUE(waitUntil([&] { return desktopWindows().size() == 2; }));
    auto desktops = desktopWindows();
    std::set<std::pair<int, int>> origins;
    for (const ClientWindow& window : desktops) {
        origins.insert({window.frame.x, window.frame.y});
        EXPECT_EQ(window.frame.width, 1920);
        EXPECT_EQ(window.frame.height, 1080);
    }
    EXPECT_EQ(origins, (std::set<std::pair<int, int>> {{0, 0}, {1920, 0}}));
    EXPECT_TRUE(plays(0));
    EXPECT_TRUE(plays(1));

    Window normal = mapNormalWindow();
    ASSERT_TRUE(waitUntil([&] {
        auto windows = stacking();
        return std::any_of(windows.begin(), windows.end(), [&](const ClientWindow& window) { return window.window == normal; });
    }));
    auto windows = stacking();
    EXPECT_TRUE(windows[0].isDesktop && windows[1].isDesktop);
    EXPECT_EQ(windows.back().window, normal);
}

TEST_F(WallpaperProgramE2E, AWindowOverOneDisplayPausesOnlyThatDisplay)
{
    startProgram();
    std::string covered = outputID("DUMMY0");
    std::string other = outputID("DUMMY1");
    size_t mark = logMark();
    // Nine tenths of the display: the window server still sees part of the desktop window, the
    // coverage rule counts the display as covered.
    Window normal = mapNormalWindow(960);
    ASSERT_TRUE(waitUntil([&] { return logged("display " + covered + " paused hidden", mark); })) << readFile(log());
    EXPECT_EQ(runningDisplays(), std::set<std::string> {other}) << readFile(log());
    EXPECT_TRUE(plays(1));

    XUnmapWindow(x, normal);
    XSync(x, False);
    EXPECT_TRUE(waitUntil([&] { return runningDisplays().size() == 2; })) << readFile(log());
}

// The machine's load reaches the program only through the counters the session gives it, so
// that other work on the machine never pauses a test's wallpaper; through them the busy pause
// is shown here.
TEST_F(WallpaperProgramE2E, AMachineThatOthersKeepBusyPausesEveryDisplayUntilItIsIdleAgain)
{
    startProgram();
    std::set<std::string> both {outputID("DUMMY0"), outputID("DUMMY1")};
    size_t mark = logMark();
    auto pausedBusy = [&] {
        return std::all_of(both.begin(), both.end(), [&](const std::string& id) { return logged("display " + id + " paused busy", mark); });
    };
    // Ten seconds of load above the limit make the machine busy.
    ASSERT_TRUE(waitUntil([&] {
        advanceHostTicks(true);
        return pausedBusy();
    }, Duration(40))) << readFile(log());
    EXPECT_TRUE(runningDisplays().empty());

    EXPECT_TRUE(waitUntil([&] {
        advanceHostTicks(false);
        return runningDisplays() == both;
    }, Duration(40))) << readFile(log());
}

TEST_F(WallpaperProgramE2E, AKilledWebProcessRecoversWhileTheOtherDisplayPlays)
{
    startProgram();
    // Both pages draw, so no web process is still starting up.
    ASSERT_TRUE(plays(0) && plays(1));
    auto found = descendantsNamed(program.pid(), "murel-wallpaper");
    ASSERT_EQ(found.size(), 1u);
    auto webProcesses = descendantsNamed(found[0], "WebKitWebProces");
    ASSERT_GE(webProcesses.size(), 2u);
    kill(webProcesses[0], SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return logged("web content process terminated"); })) << readFile(log());
    bool first = plays(0), second = plays(1);
    std::string text = readFile(log());
    // Beside processes that keep every processor busy the page can draw under 2 frames a second,
    // and then ends its play as it should; what the test asks can then not be seen.
    if (!(first && second) && text.find("stage error slow") != std::string::npos)
        GTEST_SKIP() << "the machine was too busy to draw 2 frames a second:\n" << text;
    EXPECT_TRUE(first) << text;
    EXPECT_TRUE(second) << text;
    EXPECT_EQ(text.find("web content process terminated"), text.rfind("web content process terminated"));
    EXPECT_EQ(text.find("stage crashed"), std::string::npos);
}

TEST_F(WallpaperProgramE2E, ARemovedMonitorLosesItsWindow)
{
    startProgram();
    ASSERT_TRUE(waitUntil([&] { return desktopWindows().size() == 2; }));
    ASSERT_TRUE(xorg.xrandr({"--output", "DUMMY1", "--off"}));
    EXPECT_TRUE(waitUntil([&] { return logged("displays: +0 -1 ~0"); })) << readFile(log());
    EXPECT_TRUE(waitUntil([&] { return desktopWindows().size() == 1; }));
    EXPECT_EQ(desktopWindows()[0].frame.x, 0);
}

// Ctrl-C in a terminal, a logout and a service stop signal the web processes as well as the
// program: while it puts the user's pictures back, they end with it, which is no crash.
TEST_F(WallpaperProgramE2E, WebProcessesEndingWithTheProgramAreNoCrash)
{
    startProgram({{"isEnabled", true}, {"showOnLockScreen", true}, {"pauseWhenCovered", false}});
    ASSERT_TRUE(plays(0) && plays(1));
    auto wallpaper = descendantsNamed(program.pid(), "murel-wallpaper");
    ASSERT_EQ(wallpaper.size(), 1u);
    auto webProcesses = descendantsNamed(wallpaper[0], "WebKitWebProces");
    ASSERT_GE(webProcesses.size(), 2u);
    // The whole process group, as the terminal sends it.
    kill(-program.pid(), SIGINT);
    // Once its session's bus is gone it is no longer below the program's first process.
    auto ended = [&] {
        std::string status = readFile("/proc/" + std::to_string(wallpaper[0]) + "/stat");
        size_t name = status.rfind(')');
        return name == std::string::npos || status.compare(name, 3, ") Z") == 0;
    };
    EXPECT_TRUE(waitUntil(ended, 20s)) << readFile(log());
    std::string text = readFile(log());
    EXPECT_EQ(text.find("web content process terminated"), std::string::npos) << text;
    EXPECT_EQ(text.find("error:"), std::string::npos) << text;
    // On a busy machine the program can be gone before it hears of its web processes' end.
    if (text.find("web content process ended with the program") == std::string::npos)
        GTEST_SKIP() << "the program ended before its web processes did";
}

// The user's picture comes back however the program is asked to end, a hang-up included.
class WallpaperEndE2E : public WallpaperProgramE2E, public ::testing::WithParamInterface<int> {};

TEST_P(WallpaperEndE2E, ALockPictureBecomesTheDesktopPictureUntilTheRestore)
{
    fs::path sea = folder.write("Pictures/Sea.png", "sea");
    std::string seaURI = "'file://" + sea.string() + "'";
    fs::create_directories(keyfile().parent_path());
    std::ofstream(keyfile()) << "[org/gnome/desktop/background]\npicture-uri=" << seaURI << "\n";
    startProgram({{"isEnabled", true}, {"showOnLockScreen", true}, {"pauseWhenCovered", false}});

    fs::path pictures = home / ".local/share/murel/LockScreen";
    auto pictureURI = [&] {
        std::string text = readFile(keyfile());
        std::smatch match;
        std::regex line("\\[org/gnome/desktop/background\\][^\\[]*picture-uri='([^']*)'");
        return std::regex_search(text, match, line) ? match[1].str() : std::string();
    };
    ASSERT_TRUE(waitUntil([&] { return pictureURI().starts_with("file://" + pictures.string() + "/"); }, 30s)) << readFile(keyfile()) << readFile(log());
    std::string ours = pictureURI().substr(7);
    EXPECT_TRUE(fs::is_regular_file(ours));
    std::ifstream file(ours, std::ios::binary);
    char signature[8] = {};
    file.read(signature, 8);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");

    auto wallpaper = descendantsNamed(program.pid(), "murel-wallpaper");
    ASSERT_EQ(wallpaper.size(), 1u);
    kill(wallpaper[0], GetParam());
    EXPECT_EQ(program.stop(0, Duration(20)), 0);
    EXPECT_EQ(pictureURI(), "file://" + sea.string());
}

INSTANTIATE_TEST_SUITE_P(Signals, WallpaperEndE2E, ::testing::Values(SIGTERM, SIGHUP),
    [](const ::testing::TestParamInfo<int>& info) { return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGHUP"); });

TEST_F(WallpaperProgramE2E, WithoutTheDesktopPictureSettingsNothingIsWrittenThere)
{
    fs::create_directories(folder.path() / "no-schemas");
    startProgram({{"isEnabled", true}, {"showOnLockScreen", true}, {"pauseWhenCovered", false}},
        {{"XDG_DATA_DIRS", (folder.path() / "no-schemas").string()}});
    EXPECT_TRUE(waitUntil([&] {
        return logged("could not set lock screen picture: the desktop picture settings (org.gnome.desktop.background) are not installed");
    }, 30s)) << readFile(log());
    EXPECT_FALSE(fs::exists(keyfile()));
    EXPECT_TRUE(plays(0));
}

// A stage that never shows a frame leaves the display black, as the window is, never the web
// view's own white; the log says which page is missing.
TEST_F(WallpaperProgramE2E, AMissingStageLeavesEachDisplayBlackAndNamesThePage)
{
    fs::path prefix = install();
    fs::remove_all(prefix / "share/murel/stage");
    programPath = prefix / "bin/murel-wallpaper";
    startProgram({{"isEnabled", true}, {"pauseWhenCovered", false}});
    std::string page = (prefix / "share/murel/stage/index.html").string();
    ASSERT_TRUE(waitUntil([&] { return logged("stage page " + page + " did not load"); })) << readFile(log());
    ASSERT_TRUE(waitUntil([&] { return desktopWindows().size() == 2; }));
    // Past the reveal that does not wait for a frame (3 s) and its fade (1.2 s).
    std::this_thread::sleep_for(6s);
    EXPECT_EQ(colours(0), std::set<unsigned long> {0});
    EXPECT_EQ(colours(1), std::set<unsigned long> {0});
}

TEST_F(WallpaperProgramE2E, ASelectionThatCannotPlayFallsBackToABuiltInShaderAndSaysWhy)
{
    struct Case {
        std::string selection;
        std::string reason;
    };
    fs::path library = home / ".local/share/murel/Library";
    const Case cases[] = {
        {"nope", "there is no built-in shader \"nope\""},
        {"item:gone", "item \"gone\" cannot be found: the library folder " + (library / "Items").string() + " cannot be read"},
    };
    // A file where the library folder belongs.
    folder.write(library.lexically_relative(folder.path()), "not a folder");
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.selection);
        startProgram({{"isEnabled", true}, {"pauseWhenCovered", false}, {"shaderID", testCase.selection}});
        std::string line = "selection \"" + testCase.selection + "\" cannot play, playing \"sculpt-forms\" instead: " + testCase.reason;
        EXPECT_TRUE(waitUntil([&] { return logged(line); })) << readFile(log());
        EXPECT_TRUE(plays(0));
        EXPECT_TRUE(plays(1));
        std::string text = readFile(log());
        // Said once, not once per display.
        EXPECT_EQ(text.find(line), text.rfind(line));
        program.stop(SIGKILL, Duration(5));
        fs::remove(log());
    }
}

TEST_F(WallpaperProgramE2E, ASecondWallpaperOnTheSameDisplayEndsAndTheFirstPlaysOn)
{
    startProgram({{"isEnabled", true}, {"pauseWhenCovered", false}});
    auto variables = environment();
    // The screen number does not make it another display.
    variables["DISPLAY"] = xorg.display() + ".0";
    // A second that kept running would end at the timeout with status 124.
    auto second = murel::testing::runCommand({"timeout", "30", "dbus-run-session", "--", programPath}, variables);
    EXPECT_EQ(second.exitStatus, 3) << second.errors;
    EXPECT_THAT(second.errors, ::testing::HasSubstr("murel-wallpaper: a wallpaper is already running on display " + xorg.display() + ".0 (process "));
    EXPECT_EQ(desktopWindows().size(), 2u);
    EXPECT_TRUE(plays(0));
}

TEST_F(WallpaperProgramE2E, AtTheDefaultLogLevelAWallpaperThatIsOffSaysHowToTurnItOnAndThenPlays)
{
    writeSettings({{"isEnabled", false}});
    // The program's session bus, for announcing a settings change as a host application does.
    fs::path busAddress = folder.path() / "bus-address";
    program.start({"env", "-u", "MUREL_LOG_STDERR", "dbus-run-session", "--", "sh", "-c", "echo \"$DBUS_SESSION_BUS_ADDRESS\" > \"$0\"; exec \"$1\"",
                      busAddress.string(), programPath},
        {.environment = environment(), .outputFile = log()});
    std::string line = "the wallpaper is off; to turn it on, set \"isEnabled\" to true under \"wallpaper.v1\", \"json\" in " + settingsFile().string();
    ASSERT_TRUE(waitUntil([&] { return logged(line); })) << readFile(log());
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(desktopWindows().empty());

    writeSettings({{"isEnabled", true}, {"pauseWhenCovered", false}});
    std::string address = readFile(busAddress);
    address.erase(address.find_last_not_of('\n') + 1);
    auto announced = murel::testing::runCommand({"dbus-send", "--bus=" + address, "--type=signal", "/app/murel/Notifications", "app.murel.Notifications.Posted",
        std::string("string:") + build::appBundleIdentifier + ".settingsChanged"});
    ASSERT_EQ(announced.exitStatus, 0) << announced.errors;
    ASSERT_TRUE(waitUntil([&] { return desktopWindows().size() == 2; })) << readFile(log());
    EXPECT_TRUE(plays(0));
    std::string text = readFile(log());
    EXPECT_EQ(text.find(line), text.rfind(line));
}

TEST_F(WallpaperProgramE2E, AtTheDefaultLogLevelAPlayingWallpaperPrintsNothing)
{
    launch({{"isEnabled", true}, {"pauseWhenCovered", false}}, {}, true);
    ASSERT_TRUE(waitUntil([&] { return desktopWindows().size() == 2; }));
    EXPECT_TRUE(plays(0));
    EXPECT_TRUE(plays(1));
    EXPECT_FALSE(logged(std::string("[") + build::appBundleIdentifier)) << readFile(log());
}

}  // namespace
}  // namespace murel::testing
