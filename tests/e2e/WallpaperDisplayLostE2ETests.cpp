// The user's desktop pictures after the live wallpaper with its lock-screen picture ends: when
// the X display goes away without a signal first, when the user had no desktop picture, and when
// the program is killed after the user chose a new desktop picture.

#include "WallpaperE2ESupport.h"

#include "murel/BuildConfig.h"


#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>

namespace murel::testing {
namespace {

using namespace wallpaper;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WallpaperPicturesE2E : public WallpaperSession {
protected:
    void SetUp() override
    {
        WallpaperSession::SetUp();
        fs::create_directories(keyfile().parent_path());
        startDisplays(1);
    }

    std::string logText() const { return readFile(log()); }
    std::string uri(const std::string& name) { return "file://" + folder.write("Pictures/" + name, name).string(); }
    void userHas(const std::string& light, const std::string& dark, const std::string& lock)
    {
        std::ofstream(keyfile()) << "[org/gnome/desktop/background]\npicture-uri='" << light << "'\npicture-uri-dark='" << dark
                                 << "'\n\n[org/gnome/desktop/screensaver]\npicture-uri='" << lock << "'\n";
    }
    // picture-uri, picture-uri-dark and the lock screen's picture-uri as the keyfile holds them.
    std::vector<std::string> pictures() const
    {
        std::string text = readFile(keyfile());
        std::vector<std::string> result;
        for (auto [group, key] : {std::pair {"background", "picture-uri"}, {"background", "picture-uri-dark"}, {"screensaver", "picture-uri"}}) {
            std::smatch match;
            std::regex line(std::string("\\[org/gnome/desktop/") + group + "\\][^\\[]*\\n" + key + "='([^']*)'");
            result.push_back(std::regex_search(text, match, line) ? match[1].str() : "(unset)");
        }
        return result;
    }
    bool showsOurPicture() const { return pictures()[0].find("/murel/LockScreen/") != std::string::npos; }
    bool everyKeyShowsOurPicture() const
    {
        auto keys = pictures();
        return std::all_of(keys.begin(), keys.end(), [](const std::string& key) { return key.find("/murel/LockScreen/") != std::string::npos; });
    }
    void signalWallpaper(int signal)
    {
        auto wallpaper = descendantsNamed(program.pid(), "murel-wallpaper");
        ASSERT_EQ(wallpaper.size(), 1u);
        kill(wallpaper[0], signal);
    }
    void start(bool lockPicture = true)
    {
        writeSettings({{"isEnabled", true}, {"shaderID", "aurora-veil"}, {"showOnLockScreen", lockPicture}, {"pauseWhenCovered", false}});
        program.start({"dbus-run-session", "--", wallpaperProgram().string()}, {.environment = environmentWithoutLogLevel(), .outputFile = log()});
    }
};

TEST_F(WallpaperPicturesE2E, ALostDisplayPutsTheUsersPicturesBackAndSaysSo)
{
    const std::vector<std::string> users {uri("sea.png"), uri("sea-dark.png"), uri("lock.png")};
    userHas(users[0], users[1], users[2]);
    start();
    ASSERT_TRUE(waitUntil([&] { return showsOurPicture(); })) << logText();

    // The session ends: the X server goes away and no signal comes first.
    xorg.stop();
    EXPECT_EQ(program.stop(0, Duration(20)), 1) << logText();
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
    EXPECT_EQ(program.stop(0, Duration(20)), 0) << logText();
    EXPECT_EQ(pictures(), users) << readFile(keyfile()) << logText();
}

TEST_F(WallpaperPicturesE2E, ANewDesktopPictureSurvivesASigkillAndTheOthersComeBackAtTheNextStart)
{
    const std::vector<std::string> users {uri("sea.png"), uri("sea-dark.png"), uri("lock.png")};
    userHas(users[0], users[1], users[2]);
    start();
    ASSERT_TRUE(waitUntil([&] { return everyKeyShowsOurPicture(); })) << logText();

    // The user picks a new desktop picture while the frame shows; then the program is killed.
    const std::string chosen = uri("new.png");
    auto keys = pictures();
    userHas(chosen, keys[1], keys[2]);
    signalWallpaper(SIGKILL);
    program.stop(SIGKILL, Duration(20));

    // The next start has the lock-screen picture off: it gives back what the frame covered.
    const std::vector<std::string> expected {chosen, users[1], users[2]};
    start(false);
    ASSERT_TRUE(waitUntil([&] { return pictures() == expected; })) << readFile(keyfile()) << logText();
    signalWallpaper(SIGTERM);
    EXPECT_EQ(program.stop(0, Duration(20)), 0) << logText();
    EXPECT_EQ(pictures(), expected) << readFile(keyfile());
    EXPECT_FALSE(fs::exists(home / ".local/share/murel/LockScreen"));
    // The record of the user's pictures is gone from the program's own settings suite.
    EXPECT_EQ(readFile(home / ".config/murel" / (std::string(build::appBundleIdentifier) + ".json")).find("lockScreen."), std::string::npos);
}

}  // namespace
}  // namespace murel::testing
