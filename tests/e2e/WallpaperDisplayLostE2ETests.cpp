// The user's desktop pictures after the live wallpaper with its lock-screen picture ends: when
// the X display goes away without a signal first, and when the user had no desktop picture.

#include "WallpaperE2ESupport.h"

#include "fakes/TemporaryFolder.h"
#include "murel/BuildConfig.h"
#include "support/Base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

namespace murel::testing {
namespace {

using namespace wallpaper;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WallpaperPicturesE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = folder.path() / "home";
        fs::create_directories(home / ".config" / "murel");
        fs::create_directories(keyfile().parent_path());
        fs::create_directories(folder.path() / "runtime");
        fs::permissions(folder.path() / "runtime", fs::perms::owner_all);
        xorg.start(folder.path(), 1);
        windowManager.start({"openbox"}, {{"DISPLAY", xorg.display()}}, folder.path() / "openbox.log");
    }
    void TearDown() override
    {
        program.stop(SIGKILL, 5);
        windowManager.stop(SIGTERM, 5);
        xorg.stop();
    }

    fs::path keyfile() const { return home / ".config" / "glib-2.0" / "settings" / "keyfile"; }
    fs::path log() const { return folder.path() / "wallpaper.log"; }
    std::string logText() const { return readText(log()); }
    std::string uri(const std::string& name) { return "file://" + folder.write("Pictures/" + name, name).string(); }
    void userHas(const std::string& light, const std::string& dark, const std::string& lock)
    {
        std::ofstream(keyfile()) << "[org/gnome/desktop/background]\npicture-uri='" << light << "'\npicture-uri-dark='" << dark
                                 << "'\n\n[org/gnome/desktop/screensaver]\npicture-uri='" << lock << "'\n";
    }
    // picture-uri, picture-uri-dark and the lock screen's picture-uri as the keyfile holds them.
    std::vector<std::string> pictures() const
    {
        std::string text = readText(keyfile());
        std::vector<std::string> result;
        for (auto [group, key] : {std::pair {"background", "picture-uri"}, {"background", "picture-uri-dark"}, {"screensaver", "picture-uri"}}) {
            std::smatch match;
            std::regex line(std::string("\\[org/gnome/desktop/") + group + "\\][^\\[]*\\n" + key + "='([^']*)'");
            result.push_back(std::regex_search(text, match, line) ? match[1].str() : "(unset)");
        }
        return result;
    }
    bool showsOurPicture() const { return pictures()[0].find("/murel/LockScreen/") != std::string::npos; }
    void start()
    {
        std::string name = std::string(build::teamPrefix) + "." + build::appBundleIdentifier + ".json";
        nlohmann::json settings {{"isEnabled", true}, {"shaderID", "aurora-veil"}, {"showOnLockScreen", true}, {"pauseWhenCovered", false}};
        std::ofstream(home / ".config" / "murel" / name) << nlohmann::json {{"wallpaper.v1", {{"data", Base64::encode(settings.dump())}}}}.dump();
        std::map<std::string, std::string> environment {{"DISPLAY", xorg.display()}, {"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()}, {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()}, {"XDG_RUNTIME_DIR", (folder.path() / "runtime").string()},
            {"GSETTINGS_BACKEND", "keyfile"}, {"NO_AT_BRIDGE", "1"}};
        program.start({"dbus-run-session", "--", (fs::path(MUREL_PROGRAM_DIRECTORY) / "murel-wallpaper").string()}, environment, log());
    }

    TemporaryFolder folder;
    fs::path home;
    WallpaperXorgServer xorg;
    WallpaperProcess windowManager;
    WallpaperProcess program;
};

TEST_F(WallpaperPicturesE2E, ALostDisplayPutsTheUsersPicturesBackAndSaysSo)
{
    const std::vector<std::string> users {uri("sea.png"), uri("sea-dark.png"), uri("lock.png")};
    userHas(users[0], users[1], users[2]);
    start();
    ASSERT_TRUE(waitUntil([&] { return showsOurPicture(); })) << logText();

    // The session ends: the X server goes away and no signal comes first.
    xorg.stop();
    EXPECT_EQ(program.stop(0, 20), 1) << logText();
    EXPECT_EQ(pictures(), users) << logText();
    EXPECT_NE(logText().find("murel-wallpaper: lost the X display\n"), std::string::npos) << logText();
}

TEST_F(WallpaperPicturesE2E, NoDesktopPictureComesBackAsNoneAndTheLockPictureStays)
{
    const std::vector<std::string> users {"", "", uri("lock.png")};
    userHas(users[0], users[1], users[2]);
    start();
    ASSERT_TRUE(waitUntil([&] { return showsOurPicture(); })) << logText();

    auto wallpaper = descendantsNamed(program.pid(), "murel-wallpaper");
    ASSERT_EQ(wallpaper.size(), 1u);
    kill(wallpaper[0], SIGTERM);
    EXPECT_EQ(program.stop(0, 20), 0) << logText();
    EXPECT_EQ(pictures(), users) << readText(keyfile()) << logText();
}

}  // namespace
}  // namespace murel::testing
