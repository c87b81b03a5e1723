// The likeliest mistake in a hand-written settings file, the value without its "json" wrapper:
// the wallpaper says what it could not read and how to turn itself on.

#include "WallpaperE2ESupport.h"

#include "fakes/TemporaryFolder.h"
#include "murel/BuildConfig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace murel::testing {
namespace {

using namespace wallpaper;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(WallpaperSettingsMistakeE2E, SettingsWithoutTheirWrapperAreToldOnceAndTheHintNamesTheWholePath)
{
    TemporaryFolder folder;
    const fs::path home = folder.path() / "home";
    const fs::path settings = home / ".config" / "murel" / (std::string(build::teamPrefix) + "." + build::appBundleIdentifier + ".json");
    fs::create_directories(settings.parent_path());
    fs::create_directories(folder.path() / "runtime");
    fs::permissions(folder.path() / "runtime", fs::perms::owner_all);
    const std::string unwrapped = R"({"wallpaper.v1": {"isEnabled": true, "shaderID": "aurora-veil"}})";
    std::ofstream(settings) << unwrapped;

    WallpaperXorgServer xorg;
    xorg.start(folder.path(), 1);
    WallpaperProcess program;
    const fs::path log = folder.path() / "wallpaper.log";
    // At the default log level, as a person runs it.
    program.start({"env", "-u", "MUREL_LOG_STDERR", "dbus-run-session", "--", (fs::path(MUREL_PROGRAM_DIRECTORY) / "murel-wallpaper").string()},
        {{"DISPLAY", xorg.display()}, {"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()}, {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"XDG_RUNTIME_DIR", (folder.path() / "runtime").string()}, {"GSETTINGS_BACKEND", "keyfile"}, {"NO_AT_BRIDGE", "1"}},
        log);

    const std::string told = "the stored \"wallpaper.v1\" could not be read and is not used: expected {\"json\": {...}}";
    const std::string hint = "the wallpaper is off; to turn it on, set \"isEnabled\" to true under \"wallpaper.v1\", \"json\" in " + settings.string();
    ASSERT_TRUE(waitUntil([&] { return readText(log).find(hint) != std::string::npos; })) << readText(log);
    EXPECT_EQ(occurrences(readText(log), told), 1u) << readText(log);

    // The same text saved again is no news.
    std::ofstream(settings) << unwrapped;
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(occurrences(readText(log), told), 1u) << readText(log);
    program.stop(SIGTERM, 10);
}

}  // namespace
}  // namespace murel::testing
