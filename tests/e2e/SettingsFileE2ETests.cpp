// The live wallpaper program follows a person's edit of its settings file.

#include "WallpaperE2ESupport.h"


#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <fstream>
#include <regex>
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

    void startProgram() { program.start({"dbus-run-session", "--", wallpaperProgram()}, {.environment = environment(), .outputFile = log()}); }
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

}  // namespace
}  // namespace murel::testing
