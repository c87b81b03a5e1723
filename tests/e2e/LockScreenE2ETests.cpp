// The live wallpaper program's lock-screen picture when the settings folder cannot be written:
// the user's desktop picture must survive the run.

#include "WallpaperE2ESupport.h"

#include "fakes/TemporaryFolder.h"
#include "murel/BuildConfig.h"
#include "support/Base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

namespace murel::testing {
namespace {

using namespace wallpaper;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Root ignores mode bits, so the settings folder is made read-only by a read-only bind mount
// over it, in a mount namespace of the program's own.
std::vector<std::string> withReadOnlyFolder(const fs::path& folder, std::vector<std::string> command)
{
    std::vector<std::string> wrapped {"unshare", "--mount", "--propagation", "private", "sh", "-c",
        "mount --bind -o ro \"$1\" \"$1\" && shift && exec \"$@\"", "sh", folder.string()};
    wrapped.insert(wrapped.end(), command.begin(), command.end());
    return wrapped;
}

class LockScreenProgramE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = folder.path() / "home";
        fs::create_directories(settingsFolder());
        fs::create_directories(folder.path() / "runtime");
        fs::permissions(folder.path() / "runtime", fs::perms::owner_all);
        if (runCommand(withReadOnlyFolder(settingsFolder(), {"true"})) != 0)
            GTEST_SKIP() << "this machine allows no read-only bind mount in a mount namespace";
        xorg.start(folder.path(), 2);
        windowManager.start({"openbox"}, {{"DISPLAY", xorg.display()}}, folder.path() / "openbox.log");
    }
    void TearDown() override
    {
        program.stop(SIGKILL, 5);
        windowManager.stop(SIGTERM, 5);
        xorg.stop();
    }

    fs::path settingsFolder() const { return home / ".config" / "murel"; }
    fs::path keyfile() const { return home / ".config" / "glib-2.0" / "settings" / "keyfile"; }
    fs::path log() const { return folder.path() / "wallpaper.log"; }
    std::string logText() const { return readText(log()); }
    void writeSettings(const nlohmann::json& settings)
    {
        std::string name = std::string(build::teamPrefix) + "." + build::appBundleIdentifier + ".json";
        std::ofstream(settingsFolder() / name) << nlohmann::json {{"wallpaper.v1", {{"data", Base64::encode(settings.dump())}}}}.dump();
    }
    std::string desktopPictureURI() const
    {
        std::string text = readText(keyfile());
        std::smatch match;
        std::regex line("\\[org/gnome/desktop/background\\][^\\[]*picture-uri='([^']*)'");
        return std::regex_search(text, match, line) ? match[1].str() : std::string();
    }

    TemporaryFolder folder;
    fs::path home;
    WallpaperXorgServer xorg;
    WallpaperProcess windowManager;
    WallpaperProcess program;
};

TEST_F(LockScreenProgramE2E, AReadOnlySettingsFolderLeavesTheUsersDesktopPictureAlone)
{
    const std::string sea = "file://" + folder.write("Pictures/Sea.png", "sea").string();
    fs::create_directories(keyfile().parent_path());
    std::ofstream(keyfile()) << "[org/gnome/desktop/background]\npicture-uri='" << sea << "'\n";
    writeSettings({{"isEnabled", true}, {"showOnLockScreen", true}, {"pauseWhenCovered", false}});

    std::map<std::string, std::string> environment {{"DISPLAY", xorg.display()}, {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()}, {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()}, {"XDG_RUNTIME_DIR", (folder.path() / "runtime").string()},
        {"GSETTINGS_BACKEND", "keyfile"}, {"NO_AT_BRIDGE", "1"}, {"MUREL_LOG_STDERR", "info"}};
    program.start(withReadOnlyFolder(settingsFolder(), {"dbus-run-session", "--", (fs::path(MUREL_PROGRAM_DIRECTORY) / "murel-wallpaper").string()}),
        environment, log());

    // Both displays send a lock picture; neither may replace the picture that was not recorded.
    const std::string notRecorded = "leaving it in place and trying again later";
    ASSERT_TRUE(waitUntil([&] { return logText().find(notRecorded) != std::string::npos || desktopPictureURI() != sea; })) << logText();
    EXPECT_EQ(desktopPictureURI(), sea);
    std::this_thread::sleep_for(3s);
    const std::string text = logText();
    EXPECT_NE(text.find("Read-only file system"), std::string::npos) << text;
    EXPECT_EQ(occurrences(text, notRecorded), 1u) << text;
    EXPECT_EQ(desktopPictureURI(), sea);

    auto wallpaper = descendantsNamed(program.pid(), "murel-wallpaper");
    ASSERT_EQ(wallpaper.size(), 1u);
    kill(wallpaper[0], SIGTERM);
    EXPECT_EQ(program.stop(0, 20), 0);
    EXPECT_EQ(desktopPictureURI(), sea) << readText(keyfile()) << logText();
}

}  // namespace
}  // namespace murel::testing
