// An option no program knows, told the same way by each of them before anything else is done.

#include "ThumbnailE2ESupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace murel::testing {
namespace {

namespace fs = std::filesystem;

TEST(UnknownOptionE2E, EveryProgramTellsItAlike)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string option;  // as the line names it
    };
    const Case cases[] = {
        {{"--frobnicate"}, "--frobnicate"},
        // The value is not part of the option's name.
        {{"--frobnicate=1"}, "--frobnicate"},
        {{"-x"}, "-x"},
        {{"-x=1"}, "-x"},
        // The first mistake is the one told.
        {{"--frobnicate", "--log-level"}, "--frobnicate"},
    };
    for (const char* program : {"murel-wallpaper", "murel-saver", "murel-thumbnailer", "murel-preview"}) {
        for (const Case& testCase : cases) {
            std::vector<std::string> command {(fs::path(MUREL_PROGRAM_DIRECTORY) / program).string()};
            command.insert(command.end(), testCase.arguments.begin(), testCase.arguments.end());
            SCOPED_TRACE(program + (" " + ::testing::PrintToString(testCase.arguments)));
            CommandResult result = runCommand(command, {{"DISPLAY", ""}, {"XSCREENSAVER_WINDOW", ""}});
            EXPECT_EQ(result.exitStatus, 2);
            EXPECT_EQ(result.errors, std::string(program) + ": unknown option \"" + testCase.option + "\"\nTry '" + program + " --help' for more information.\n");
            EXPECT_EQ(result.output, "");
        }
    }
}

}  // namespace
}  // namespace murel::testing
