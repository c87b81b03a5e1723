// murel-wallpaper's command line and its desktop entry: what a person sees before any display
// is opened.

#include "ThumbnailE2ESupport.h"

#include "fakes/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace murel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The built murel-wallpaper under the program directory; the path converts to the returned string.
std::string wallpaperProgram() { return fs::path(MUREL_PROGRAM_DIRECTORY) / "murel-wallpaper"; }

// With DISPLAY empty, help and version exit 0, usage mistakes exit 2, and a missing display exits
// 1. Output and errors are matched as substrings, so an empty expectation accepts anything.
TEST(WallpaperCommandLineE2E, OptionsAnswerWithoutADisplay)
{
    struct Case {
        std::vector<std::string> arguments;
        int exitStatus;
        std::string output;  // a part of standard output
        std::string errors;  // a part of standard error
    };
    const Case cases[] = {
        {{"--help"}, 0, "  --log-level LEVEL", ""},
        {{"--help"}, 0, "1 when the X display cannot be opened\nor is lost while it runs", ""},
        {{"-h"}, 0, "  -h, --help", ""},
        {{"--version"}, 0, "murel-wallpaper ", ""},
        {{"--log-level"}, 2, "", "murel-wallpaper: option --log-level needs a value"},
        {{"--log-level", "loud"}, 2, "", "option --log-level takes debug, info, notice, error, fault or off, not \"loud\""},
        {{"--log-level="}, 2, "", "option --log-level needs a value"},
        {{"--help=all"}, 2, "", "murel-wallpaper: option --help takes no value\n"},
        {{"desktop"}, 2, "", "unexpected argument \"desktop\""},
        {{}, 1, "", "murel-wallpaper: cannot open the X display (it needs an X11 session; DISPLAY is not set)"},
        {{"--log-level", "error"}, 1, "", "cannot open the X display"},
    };
    for (const Case& testCase : cases) {
        std::vector<std::string> command {wallpaperProgram()};
        command.insert(command.end(), testCase.arguments.begin(), testCase.arguments.end());
        SCOPED_TRACE(::testing::PrintToString(testCase.arguments));
        CommandResult result = runCommand(command, {{"DISPLAY", ""}});
        EXPECT_EQ(result.exitStatus, testCase.exitStatus) << result.errors;
        EXPECT_THAT(result.output, HasSubstr(testCase.output));
        EXPECT_THAT(result.errors, HasSubstr(testCase.errors));
        // A successful answer must leave standard error entirely empty.
        if (testCase.exitStatus == 0) {
            EXPECT_EQ(result.errors, "");
        }
    }
}

TEST(WallpaperCommandLineE2E, TheInstalledDesktopEntryIsValidAndStaysOutOfMenus)
{
    TemporaryFolder folder;
    fs::path prefix = folder.path() / "prefix";
    // Installs the build tree, the parent of the program directory, into a fresh prefix so the
    // entry is checked as installed.
    CommandResult install = runCommand({"cmake", "--install", fs::path(MUREL_PROGRAM_DIRECTORY).parent_path().string(), "--prefix", prefix.string()});
    ASSERT_EQ(install.exitStatus, 0) << install.output << install.errors;
    fs::path entry = prefix / "share/applications/murel-wallpaper.desktop";
    ASSERT_TRUE(fs::is_regular_file(entry));

    CommandResult validation = runCommand({"desktop-file-validate", entry.string()});
    // An exit status of -1 is taken to mean that desktop-file-validate could not be run.
    ASSERT_NE(validation.exitStatus, -1) << "desktop-file-validate (package desktop-file-utils) is not installed";
    EXPECT_EQ(validation.exitStatus, 0) << validation.output;
    // Warnings and hints leave the status at 0; they count too.
    EXPECT_EQ(validation.output + validation.errors, "");

    std::stringstream text;
    text << std::ifstream(entry).rdbuf();
    // Each expected line is wrapped in newlines, so it must stand as a whole line; NoDisplay=true
    // keeps the entry out of menus.
    for (const char* line : {"\nType=Application\n", "\nExec=murel-wallpaper\n", "\nNoDisplay=true\n", "\nTerminal=false\n"})
        EXPECT_THAT(text.str(), HasSubstr(line));
    // What Exec names is what install put in bin.
    EXPECT_TRUE(fs::is_regular_file(prefix / "bin/murel-wallpaper"));
}

}  // namespace
}  // namespace murel::testing
