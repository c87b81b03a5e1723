// A running wallpaper keeps following its settings file when a folder on the file's path is moved
// away and a new one made at the path, as a person does who moves the configuration home aside.

#include "WallpaperE2ESupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace murel::testing {
namespace {

using namespace wallpaper;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SettingsFolderMovedE2E : public WallpaperSession {
protected:
    void SetUp() override
    {
        WallpaperSession::SetUp();
        startDisplaysAndConnect(1);
    }

    // Writes a settings file holding only the wallpaper section, with isEnabled as given and
    // pauseWhenCovered false, so that covering windows play no part in whether the wallpaper
    // shows.
    static void writeEnabled(const fs::path& file, bool enabled)
    {
        nlohmann::json wallpaper = {{"isEnabled", enabled}, {"pauseWhenCovered", false}};
        std::ofstream(file) << nlohmann::json {{"wallpaper.v1", {{"json", wallpaper}}}}.dump(2);
    }
    // Counts the windows in the root window's _NET_CLIENT_LIST_STACKING whose _NET_WM_WINDOW_TYPE
    // includes the desktop type. XSync first waits until the server has handled every request sent
    // so far, so the lists read are current.
    size_t desktopWindowCount() const
    {
        XSync(x, False);
        Atom desktop = XInternAtom(x, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
        size_t count = 0;
        for (unsigned long window : property(DefaultRootWindow(x), "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) {
            auto types = property(window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
            count += std::find(types.begin(), types.end(), desktop) != types.end();
        }
        return count;
    }
};

TEST_F(SettingsFolderMovedE2E, TheNewFileAtThePathIsFollowed)
{
    const fs::path configuration = home / "x" / "cfg";
    const fs::path name = settingsFile().filename();
    fs::create_directories(configuration / "murel");
    writeEnabled(configuration / "murel" / name, false);
    auto variables = environment();
    variables["XDG_CONFIG_HOME"] = configuration.string();
    variables["GSETTINGS_BACKEND"] = "memory";
    program.start({"dbus-run-session", "--", wallpaperProgram()}, {.environment = variables, .outputFile = log()});
    // Gives the program time to read the disabled file; no desktop window may appear.
    std::this_thread::sleep_for(4s);
    ASSERT_EQ(desktopWindowCount(), 0u) << readFile(log());

    // Moves the top folder aside, which takes the whole path to the settings file with it, and
    // then makes an empty chain of folders at the old path.
    fs::rename(home / "x", home / "x-old");
    fs::create_directories(configuration / "murel");
    // The pause keeps the new folders and the new file apart, so they arrive as separate changes.
    std::this_thread::sleep_for(1s);
    writeEnabled(configuration / "murel" / name, true);
    EXPECT_TRUE(waitUntil([&] { return desktopWindowCount() == 1; })) << readFile(log());
}

}  // namespace
}  // namespace murel::testing
