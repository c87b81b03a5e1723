// The likeliest mistakes in a hand-written settings file, the value without its "json" wrapper
// and a value of the wrong type: the wallpaper says what it could not read or take, and how to
// turn itself on.

#include "WallpaperE2ESupport.h"


#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace murel::testing {
namespace {

using namespace wallpaper;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using WallpaperSettingsMistakeE2E = WallpaperSession;

TEST_F(WallpaperSettingsMistakeE2E, SettingsWithoutTheirWrapperAreToldOnceAndTheHintNamesTheWholePath)
{
    const fs::path settings = settingsFile();
    const std::string unwrapped = R"({"wallpaper.v1": {"isEnabled": true, "shaderID": "aurora-veil"}})";
    std::ofstream(settings) << unwrapped;

    xorg.start(folder.path(), 1);
    // At the default log level, as a person runs it.
    program.start({"env", "-u", "MUREL_LOG_STDERR", "dbus-run-session", "--", wallpaperProgram().string()}, {.environment = environmentWithoutLogLevel(), .outputFile = log()});

    const std::string told = "the stored \"wallpaper.v1\" could not be read and is not used: expected {\"json\": {...}}";
    const std::string hint = "the wallpaper is off; to turn it on, set \"isEnabled\" to true under \"wallpaper.v1\", \"json\" in " + settings.string();
    ASSERT_TRUE(waitUntil([&] { return readFile(log()).find(hint) != std::string::npos; })) << readFile(log());
    EXPECT_EQ(occurrences(readFile(log()), told), 1u) << readFile(log());

    // The same text saved again is no news.
    std::ofstream(settings) << unwrapped;
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(occurrences(readFile(log()), told), 1u) << readFile(log());
    program.stop(SIGTERM, Duration(10));
}

TEST_F(WallpaperSettingsMistakeE2E, AValueOfTheWrongTypeIsNamedOnceWithWhatIsUsedInstead)
{
    const fs::path settings = settingsFile();
    const std::string quoted = R"({"wallpaper.v1": {"json": {"isEnabled": "true", "shaderID": "aurora-veil"}}})";
    std::ofstream(settings) << quoted;

    xorg.start(folder.path(), 1);
    program.start({"env", "-u", "MUREL_LOG_STDERR", "dbus-run-session", "--", wallpaperProgram().string()}, {.environment = environmentWithoutLogLevel(), .outputFile = log()});

    const std::string told = R"(in the stored "wallpaper.v1", "isEnabled" is the string "true", not true or false; using false instead)";
    ASSERT_TRUE(waitUntil([&] { return readFile(log()).find(told) != std::string::npos; })) << readFile(log());

    // Saved again with the same mistake and another change: the mistake is no news.
    std::ofstream(settings) << R"({"wallpaper.v1": {"json": {"isEnabled": "true", "shaderID": "ripple-grid"}}})";
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(occurrences(readFile(log()), told), 1u) << readFile(log());
    program.stop(SIGTERM, Duration(10));
}

// Off because its settings cannot be read, not because of a setting: the hint would mislead.
TEST_F(WallpaperSettingsMistakeE2E, ANamedPipeAtTheSettingsPathAtStartGivesNoHintToTurnItOn)
{
    fs::create_directories(settingsFile().parent_path());
    ASSERT_EQ(mkfifo(settingsFile().c_str(), 0600), 0);

    xorg.start(folder.path(), 1);
    program.start({"env", "-u", "MUREL_LOG_STDERR", "dbus-run-session", "--", wallpaperProgram().string()}, {.environment = environmentWithoutLogLevel(), .outputFile = log()});

    const std::string told = "settings file " + settingsFile().string() + " is a named pipe, not a regular file";
    ASSERT_TRUE(waitUntil([&] { return readFile(log()).find(told) != std::string::npos; })) << readFile(log());
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(readFile(log()).find("the wallpaper is off"), std::string::npos) << readFile(log());
    program.stop(SIGTERM, Duration(10));
}

}  // namespace
}  // namespace murel::testing
