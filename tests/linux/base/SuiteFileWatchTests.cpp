#include "linux/base/SuiteFileWatch.h"

#include "fakes/TemporaryFolder.h"
#include "linux/testing/SessionBusDaemon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace murel::Linux {
namespace {

namespace fs = std::filesystem;

void settle(double seconds) { testing::iterateMainContextUntil([] { return false; }, seconds); }

// The settings folder under a configuration home that does not exist yet, made the ways people
// and programs make it, on GLib's main context.
TEST(SuiteFileWatch, FollowsEachFolderOfThePathAsItAppears)
{
    struct Case {
        const char* name;
        // Steps that end with the folder there, a pause between each.
        std::vector<std::function<void(const fs::path& home)>> steps;
    };
    const Case cases[] = {
        {"all at once", {[](const fs::path& home) { fs::create_directories(home / "x/cfg/murel"); }}},
        {"the first folder, then the rest",
            {[](const fs::path& home) { fs::create_directory(home / "x"); }, [](const fs::path& home) { fs::create_directories(home / "x/cfg/murel"); }}},
        {"one folder at a time",
            {[](const fs::path& home) { fs::create_directory(home / "x"); }, [](const fs::path& home) { fs::create_directory(home / "x/cfg"); },
                [](const fs::path& home) { fs::create_directory(home / "x/cfg/murel"); }}},
        {"made, then removed and made again at once",
            {[](const fs::path& home) { fs::create_directories(home / "x/cfg/murel"); },
                [](const fs::path& home) {
                    fs::remove_all(home / "x/cfg/murel");
                    fs::create_directory(home / "x/cfg/murel");
                }}},
        {"made, removed and made again in steps",
            {[](const fs::path& home) { fs::create_directories(home / "x/cfg/murel"); }, [](const fs::path& home) { fs::remove_all(home / "x"); },
                [](const fs::path& home) { fs::create_directory(home / "x"); }, [](const fs::path& home) { fs::create_directories(home / "x/cfg/murel"); }}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        testing::TemporaryFolder home;
        const fs::path folder = home.path() / "x/cfg/murel";
        int reports = 0;
        SuiteFileWatch watch(folder, "settings.json", [&] {
            ++reports;
            return true;
        });
        for (const auto& step : test.steps) {
            step(home.path());
            settle(0.5);
        }
        const int before = reports;
        std::ofstream(folder / "settings.json") << "{}";
        EXPECT_TRUE(testing::iterateMainContextUntil([&] { return reports > before; }, 3)) << "the file written in the folder went unseen";
    }
}

// A report that finds the file unsettled is made again once the file has been quiet once more.
TEST(SuiteFileWatch, AReportThatFindsTheFileUnsettledComesAgain)
{
    testing::TemporaryFolder folder;
    std::vector<bool> answers = {false, false, true};
    size_t reports = 0;
    SuiteFileWatch watch(folder.path(), "settings.json", [&] { return answers.at(reports++); });
    std::ofstream(folder.path() / "settings.json") << "{";
    EXPECT_TRUE(testing::iterateMainContextUntil([&] { return reports == answers.size(); }, 3));
    settle(0.6);
    EXPECT_EQ(reports, answers.size());
}

}  // namespace
}  // namespace murel::Linux
