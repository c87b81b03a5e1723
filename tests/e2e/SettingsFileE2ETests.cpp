// The live wallpaper program follows a person's edit of its settings file, wherever and
// whatever it turns out to be.

#include "WallpaperE2ESupport.h"


#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace murel::testing {
namespace {

using namespace wallpaper;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SettingsFileE2E : public WallpaperSession {
protected:
    void SetUp() override
    {
        WallpaperSession::SetUp();
        startDisplaysAndConnect(1);
    }

    void startProgram(const std::map<std::string, std::string>& changed = {})
    {
        auto variables = environment();
        for (const auto& [name, value] : changed)
            variables[name] = value;
        program.start({"dbus-run-session", "--", wallpaperProgram()}, {.environment = variables, .outputFile = log()});
    }
    static void writeEnabled(const fs::path& file)
    {
        nlohmann::json wallpaper = {{"isEnabled", true}, {"pauseWhenCovered", false}};
        std::ofstream(file) << nlohmann::json {{"wallpaper.v1", {{"json", wallpaper}}}}.dump(2);
    }
    std::vector<unsigned long> rootWindows(const char* name, Atom kind) const { return property(DefaultRootWindow(x), name, kind); }
    size_t desktopWindowCount() const
    {
        XSync(x, False);
        Atom desktop = XInternAtom(x, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
        size_t count = 0;
        for (unsigned long window : rootWindows("_NET_CLIENT_LIST_STACKING", XA_WINDOW)) {
            auto types = property(window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
            count += std::find(types.begin(), types.end(), desktop) != types.end();
        }
        return count;
    }
};

TEST_F(SettingsFileE2E, TurningTheWallpaperOnInTheFileShowsItWhileTheProgramRuns)
{
    nlohmann::json wallpaper = {{"isEnabled", false}, {"shaderID", "aurora-veil"}, {"pauseWhenCovered", false}};
    std::ofstream(settingsFile()) << nlohmann::json {{"wallpaper.v1", {{"json", wallpaper}}}}.dump(2);
    startProgram();
    // Off: the program runs and shows nothing.
    std::this_thread::sleep_for(4s);
    ASSERT_EQ(desktopWindowCount(), 0u) << readFile(log());

    // A text editor saves a new file and renames it over the old one.
    std::string text = readFile(settingsFile());
    std::string edited = std::regex_replace(text, std::regex(R"("isEnabled":\s*false)"), R"("isEnabled": true)");
    ASSERT_NE(edited, text);
    fs::path saving = settingsFile();
    saving += "~new";
    std::ofstream(saving) << edited;
    fs::rename(saving, settingsFile());

    EXPECT_TRUE(waitUntil([&] { return desktopWindowCount() == 1; })) << readFile(log());
    EXPECT_TRUE(plays(0)) << readFile(log());
    EXPECT_EQ(readFile(settingsFile()), edited) << "reading the edit writes nothing back";
}

// A named pipe in place of the settings file: a reader would wait on it forever, and a program
// stuck there could not put the user's pictures back when asked to end.
TEST_F(SettingsFileE2E, ANamedPipeAtTheSettingsPathIsToldAndTheProgramStillEnds)
{
    writeEnabled(settingsFile());
    startProgram();
    ASSERT_TRUE(waitUntil([&] { return desktopWindowCount() == 1; })) << readFile(log());

    fs::path pipe = settingsFile().parent_path() / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    fs::rename(pipe, settingsFile());
    const std::string told = "settings file " + settingsFile().string() + " is a named pipe, not a regular file";
    EXPECT_TRUE(waitUntil([&] { return readFile(log()).find(told) != std::string::npos; }, 10s)) << readFile(log());
    EXPECT_EQ(desktopWindowCount(), 1u) << "the last good settings stay";

    auto wallpaper = descendantsNamed(program.pid(), "murel-wallpaper");
    ASSERT_EQ(wallpaper.size(), 1u);
    kill(wallpaper[0], SIGTERM);
    EXPECT_EQ(program.stop(0, Duration(20)), 0) << readFile(log());
    EXPECT_EQ(occurrences(readFile(log()), told), 1u) << readFile(log());
}

// A configuration home that does not exist at start and is made in steps, as another program
// may make it: the settings file written at the end is followed.
TEST_F(SettingsFileE2E, ASettingsFolderMadeInStepsIsFollowed)
{
    const fs::path configuration = home / "x" / "cfg";
    // GSettings' key file would make the configuration home at start.
    startProgram({{"XDG_CONFIG_HOME", configuration.string()}, {"GSETTINGS_BACKEND", "memory"}});
    std::this_thread::sleep_for(3s);
    ASSERT_FALSE(fs::exists(home / "x"));
    fs::create_directory(home / "x");
    std::this_thread::sleep_for(1s);
    fs::create_directories(configuration / "murel");
    writeEnabled(configuration / "murel" / settingsFile().filename());
    EXPECT_TRUE(waitUntil([&] { return desktopWindowCount() == 1; })) << readFile(log());
}

}  // namespace
}  // namespace murel::testing
