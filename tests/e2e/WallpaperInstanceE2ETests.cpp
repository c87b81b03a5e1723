// One murel-wallpaper per X screen, however each one reaches the server and whatever else its
// environment holds, and how it meets the signals that would end it.

#include "ThumbnailE2ESupport.h"
#include "WallpaperE2ESupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

namespace murel::testing {
namespace {

using namespace wallpaper;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Each test here gets one dummy display and settings that turn the wallpaper on with
// pauseWhenCovered off, written before any instance starts, so every instance started later reads
// the same settings and nothing on the screen turns a running display into a paused one.
class WallpaperInstanceE2E : public WallpaperSession {
protected:
    void SetUp() override
    {
        WallpaperSession::SetUp();
        writeSettings({{"isEnabled", true}, {"pauseWhenCovered", false}});
        startDisplays(1);
    }

    // The display as the local socket's own name: the same server, another name for it.
    std::string unixDisplay() const { return "unix" + xorg.display(); }
    // Static and taking a log path, so it can judge any instance's log; it hides the session's
    // pixel-based plays(int) inside this fixture. A "running" line counts even when a later line
    // pauses that display.
    static bool plays(const fs::path& log)
    {
        std::string text = readFile(log);
        return std::regex_search(text, std::regex("display [0-9]+ running"));
    }
    // The wallpaper itself, below dbus-run-session.
    pid_t wallpaperOf(const ChildProcess& child) const
    {
        auto found = descendantsNamed(child.pid(), "murel-wallpaper");
        // Zero matches, or more than one, give -1, so callers test the result against 0.
        return found.size() == 1 ? found[0] : -1;
    }
    void startFirst()
    {
        program.start({"dbus-run-session", "--", wallpaperProgram().string()}, {.environment = environment(), .outputFile = log()});
        // A failed assertion here ends only this helper, not the test that called it.
        ASSERT_TRUE(waitUntil([&] { return plays(log()); })) << readFile(log());
    }
};

TEST_F(WallpaperInstanceE2E, ASecondOnTheSameScreenEndsWithStatus3HoweverItReachesTheServer)
{
    startFirst();
    // Each refused second must name the first's exact process, closed by the newline, so the check
    // fails if it blames some other holder.
    const std::string holder = " (process " + std::to_string(wallpaperOf(program)) + ")\n";
    struct Case {
        const char* name;
        std::string display;
        std::vector<std::string> environment;  // for env(1): NAME=value, or -u NAME
    };
    // The folder exists, so this case differs from the normal one only in which runtime folder is
    // used, not in whether it can be found.
    const fs::path otherRuntime = folder.path() / "other-runtime";
    fs::create_directories(otherRuntime);
    const Case cases[] = {
        {"the local socket's name", unixDisplay(), {}},
        {"the screen's number", xorg.display() + ".0", {}},
        {"another runtime folder", xorg.display(), {"XDG_RUNTIME_DIR=" + otherRuntime.string()}},
        {"no runtime folder", xorg.display(), {"-u", "XDG_RUNTIME_DIR"}},
    };
    // Each case reaches the one server another way. With a display of ":1", the local socket name
    // is "unix:1" and the screen form is ":1.0". The runtime folder is changed or dropped too, so
    // only the screen itself may decide who holds the lock.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto variables = environment();
        variables["DISPLAY"] = test.display;
        // The env(1) options must come right after "env" and before the command it runs, hence
        // these inserts in this order.
        std::vector<std::string> command {"timeout", "30", "env"};
        command.insert(command.end(), test.environment.begin(), test.environment.end());
        command.insert(command.end(), {"dbus-run-session", "--", wallpaperProgram().string()});
        // A second that kept running would end at the timeout with status 124.
        CommandResult second = murel::testing::runCommand(command, variables);
        EXPECT_EQ(second.exitStatus, 3) << second.errors;
        EXPECT_THAT(second.errors, HasSubstr("murel-wallpaper: a wallpaper is already running on display " + test.display + holder));
    }
    // Four refused seconds later, the first is still found below its dbus-run-session.
    EXPECT_GT(wallpaperOf(program), 0) << "the first runs on";
}

TEST_F(WallpaperInstanceE2E, AWallpaperEndedBySIGKILLLeavesTheScreenToTheNext)
{
    startFirst();
    pid_t first = wallpaperOf(program);
    ASSERT_GT(first, 0);
    // SIGKILL goes to the wallpaper itself, not to dbus-run-session, so none of the wallpaper's
    // own ending steps run.
    kill(first, SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return wallpaperOf(program) < 0; }));

    ChildProcess next({"dbus-run-session", "--", wallpaperProgram().string()},
        {.environment = environment(), .outputFile = folder.path() / "next.log"});
    EXPECT_TRUE(waitUntil([&] { return plays(folder.path() / "next.log"); })) << readFile(folder.path() / "next.log");
    // A zero wait returns empty only while the process still runs, so this checks that the next
    // one did not exit.
    EXPECT_FALSE(next.wait(Duration(0))) << readFile(folder.path() / "next.log");
}

// The server lets a killed holder's selection go only once it has seen the connection close;
// here a connection that names a process of this machine which no longer runs holds it a little
// longer, as a killed wallpaper's may.
TEST_F(WallpaperInstanceE2E, ASelectionStillHeldForAHolderThatIsGoneIsWaitedFor)
{
    // The child is reaped at once, so its pid names a process of this machine that no longer runs.
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);

    Display* display = XOpenDisplay(xorg.display().c_str());
    ASSERT_NE(display, nullptr);
    Window holder = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    char host[256] = {};
    // One byte is held back so the zeroed buffer stays terminated even if the name is cut short.
    gethostname(host, sizeof host - 1);
    XChangeProperty(display, holder, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace, reinterpret_cast<unsigned char*>(host), int(strlen(host)));
    // Xlib takes 32-bit-format property data as longs, so the pid is widened before it is passed.
    long pid = gone;
    XChangeProperty(display, holder, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    XSetSelectionOwner(display, XInternAtom(display, "_MUREL_WALLPAPER_S0", False), holder, CurrentTime);
    XSync(display, False);

    // The program starts while this connection still holds the selection. The connection closes
    // only half a second later, so the program must wait for the gone holder rather than end with
    // status 3.
    program.start({"dbus-run-session", "--", wallpaperProgram().string()}, {.environment = environment(), .outputFile = log()});
    std::this_thread::sleep_for(500ms);
    XCloseDisplay(display);
    EXPECT_TRUE(waitUntil([&] { return plays(log()); })) << readFile(log());
    EXPECT_FALSE(program.wait(Duration(0))) << readFile(log());
}

TEST_F(WallpaperInstanceE2E, OfTwoStartedAtOnceUnderTwoNamesExactlyOneRuns)
{
    auto variables = environment();
    variables["DISPLAY"] = unixDisplay();
    ChildProcess other;
    // Both start before either has reached the server.
    program.start({"dbus-run-session", "--", wallpaperProgram().string()}, {.environment = environment(), .outputFile = log()});
    other.start({"dbus-run-session", "--", wallpaperProgram().string()}, {.environment = variables, .outputFile = folder.path() / "other.log"});

    // Both are polled each round; whichever has ended is the refused one, and the other must keep
    // running.
    std::optional<int> firstEnd, otherEnd;
    ASSERT_TRUE(waitUntil([&] {
        firstEnd = program.wait(Duration(0));
        otherEnd = other.wait(Duration(0));
        return firstEnd || otherEnd;
    })) << "neither ended:\n" << readFile(log()) << readFile(folder.path() / "other.log");
    // Either start may win the race, so runner and logs are picked from the one that did not end.
    ChildProcess& runner = firstEnd ? other : program;
    fs::path runnerLog = firstEnd ? folder.path() / "other.log" : log();
    fs::path enderLog = firstEnd ? log() : folder.path() / "other.log";
    EXPECT_EQ(exitCodeOf(*(firstEnd ? firstEnd : otherEnd)), 3) << readFile(enderLog);
    EXPECT_THAT(readFile(enderLog), HasSubstr("a wallpaper is already running on display"));
    EXPECT_TRUE(waitUntil([&] { return plays(runnerLog); })) << readFile(runnerLog);
    EXPECT_FALSE(runner.wait(Duration(0))) << readFile(runnerLog);
    // The other instance is killed here whether or not it was the runner.
    other.stop(SIGKILL, Duration(5));
}

// nohup starts it with hang-ups ignored; closing the terminal must then not end it.
TEST_F(WallpaperInstanceE2E, AHangUpIgnoredAtStartStaysIgnored)
{
    // nohup sits below dbus-run-session so the ignored hang-up reaches the wallpaper itself, which
    // wallpaperOf still finds under its own name.
    program.start({"dbus-run-session", "--", "nohup", wallpaperProgram().string()}, {.environment = environment(), .outputFile = log()});
    ASSERT_TRUE(waitUntil([&] { return plays(log()); })) << readFile(log());
    pid_t wallpaper = wallpaperOf(program);
    ASSERT_GT(wallpaper, 0);
    kill(wallpaper, SIGHUP);
    // Three seconds give the hang-up time to end the wallpaper if it were not ignored.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(wallpaperOf(program), wallpaper) << readFile(log());
    kill(wallpaper, SIGTERM);
    // Status 0 shows that SIGTERM still ends it in the ordinary way.
    EXPECT_EQ(program.stop(0, Duration(20)), 0) << readFile(log());
}

}  // namespace
}  // namespace murel::testing
