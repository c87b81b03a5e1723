// The live wallpaper program's lock-screen picture when its data folder cannot be written: the
// user's desktop picture must survive the run.

#include "WallpaperE2ESupport.h"


#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

namespace murel::testing {
namespace {

using namespace wallpaper;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Root ignores mode bits, so the folder is made read-only by a read-only bind mount
// over it, in a mount namespace of the program's own.
std::vector<std::string> withReadOnlyFolder(const fs::path& folder, std::vector<std::string> command)
{
    std::vector<std::string> wrapped {"unshare", "--mount", "--propagation", "private", "sh", "-c",
        "mount --bind -o ro \"$1\" \"$1\" && shift && exec \"$@\"", "sh", folder.string()};
    wrapped.insert(wrapped.end(), command.begin(), command.end());
    return wrapped;
}

std::set<std::string> entries(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

class LockScreenProgramE2E : public WallpaperSession {
protected:
    void SetUp() override
    {
        WallpaperSession::SetUp();
        fs::create_directories(dataFolder());
        if (runCommand(withReadOnlyFolder(dataFolder(), {"true"})) != 0)
            GTEST_SKIP() << "this machine allows no read-only bind mount in a mount namespace";
        startDisplays(2);
    }

    // Where the frames and the record of the user's pictures go.
    fs::path dataFolder() const { return home / ".local" / "share"; }
    std::string logText() const { return readFile(log()); }
    std::string desktopPictureURI() const
    {
        std::string text = readFile(keyfile());
        std::smatch match;
        std::regex line("\\[org/gnome/desktop/background\\][^\\[]*picture-uri='([^']*)'");
        return std::regex_search(text, match, line) ? match[1].str() : std::string();
    }
};

TEST_F(LockScreenProgramE2E, AReadOnlyDataFolderLeavesTheUsersDesktopPictureAlone)
{
    const std::string sea = "file://" + folder.write("Pictures/Sea.png", "sea").string();
    fs::create_directories(keyfile().parent_path());
    std::ofstream(keyfile()) << "[org/gnome/desktop/background]\npicture-uri='" << sea << "'\n";
    writeSettings({{"isEnabled", true}, {"showOnLockScreen", true}, {"pauseWhenCovered", false}});

    program.start(withReadOnlyFolder(dataFolder(), {"dbus-run-session", "--", wallpaperProgram().string()}), {.environment = environment(), .outputFile = log()});

    // The first display's frame cannot be written, so it never replaces the user's picture; the
    // line names the folder, in the user's words.
    const std::string notWritten = "could not set lock screen picture: " + dataFolder().string() + " is read-only";
    ASSERT_TRUE(waitUntil([&] { return logText().find(notWritten) != std::string::npos || desktopPictureURI() != sea; })) << logText();
    EXPECT_EQ(desktopPictureURI(), sea);
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(logText().find(".tmp"), std::string::npos) << logText();
    EXPECT_EQ(desktopPictureURI(), sea);

    auto wallpaper = descendantsNamed(program.pid(), "murel-wallpaper");
    ASSERT_EQ(wallpaper.size(), 1u);
    kill(wallpaper[0], SIGTERM);
    EXPECT_EQ(program.stop(0, Duration(20)), 0);
    EXPECT_EQ(desktopPictureURI(), sea) << readFile(keyfile()) << logText();
    // Nothing was replaced, so nothing waits to be put back.
    EXPECT_EQ(logText().find("cannot put your own desktop pictures back"), std::string::npos) << logText();
}

using LockScreenFilesE2E = WallpaperSession;

// Once the user's pictures are back, nothing of the lock-screen picture stays that the user did
// not have: no record, no frames, no data folder, nothing in the settings folder.
TEST_F(LockScreenFilesE2E, OnceThePicturesAreBackNothingOfOursStays)
{
    const std::string sea = "file://" + folder.write("Pictures/Sea.png", "sea").string();
    fs::create_directories(keyfile().parent_path());
    std::ofstream(keyfile()) << "[org/gnome/desktop/background]\npicture-uri='" << sea << "'\n";
    writeSettings({{"isEnabled", true}, {"showOnLockScreen", true}, {"pauseWhenCovered", false}});
    const auto settingsBefore = entries(settingsFile().parent_path());
    startDisplays(1);
    program.start({"dbus-run-session", "--", wallpaperProgram().string()}, {.environment = environment(), .outputFile = log()});

    const fs::path data = home / ".local/share/murel";
    auto pictureURI = [&] {
        std::smatch match;
        std::string text = readFile(keyfile());
        return std::regex_search(text, match, std::regex("\\[org/gnome/desktop/background\\][^\\[]*picture-uri='([^']*)'")) ? match[1].str() : std::string();
    };
    ASSERT_TRUE(waitUntil([&] { return pictureURI().starts_with("file://" + (data / "LockScreen").string()); }, 30s)) << readFile(log());
    EXPECT_TRUE(fs::is_regular_file(data / "LockScreen/your-own-pictures.json"));

    auto wallpaper = descendantsNamed(program.pid(), "murel-wallpaper");
    ASSERT_EQ(wallpaper.size(), 1u);
    kill(wallpaper[0], SIGTERM);
    EXPECT_EQ(program.stop(0, Duration(20)), 0);
    EXPECT_EQ(pictureURI(), sea);
    EXPECT_FALSE(fs::exists(data)) << entries(data).size();
    EXPECT_EQ(entries(settingsFile().parent_path()), settingsBefore);
}

}  // namespace
}  // namespace murel::testing
