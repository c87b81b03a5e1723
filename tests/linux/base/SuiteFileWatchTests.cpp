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

// The settings folder is there and watched when a folder on its path is moved away and another
// put at the path: edits of the new file are reported, edits of the moved copy are not.
TEST(SuiteFileWatch, FollowsThePathWhenAFolderOnItIsMovedAway)
{
    struct Case {
        const char* name;
        fs::path movedCopy;  // under the home: where the old settings folder ends up
        // Steps that end with a new folder at the path, a pause between each.
        std::vector<std::function<void(const fs::path& home)>> steps;
    };
    const Case cases[] = {
        {"the folder two above moved, the path made again at once", "x-old/cfg/murel",
            {[](const fs::path& home) {
                fs::rename(home / "x", home / "x-old");
                fs::create_directories(home / "x/cfg/murel");
            }}},
        {"the folder above moved and a copy put in its place", "cfg-old/murel",
            {[](const fs::path& home) {
                fs::rename(home / "x/cfg", home / "cfg-old");
                fs::copy(home / "cfg-old", home / "x/cfg", fs::copy_options::recursive);
            }}},
        {"the settings folder itself moved, made again", "x/cfg/murel-old",
            {[](const fs::path& home) {
                fs::rename(home / "x/cfg/murel", home / "x/cfg/murel-old");
                fs::create_directory(home / "x/cfg/murel");
            }}},
        {"the folder two above moved, the path made again in steps", "x-old/cfg/murel",
            {[](const fs::path& home) {
                fs::rename(home / "x", home / "x-old");
                fs::create_directory(home / "x");
            },
                [](const fs::path& home) { fs::create_directory(home / "x/cfg"); }, [](const fs::path& home) { fs::create_directory(home / "x/cfg/murel"); }}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        testing::TemporaryFolder home;
        const fs::path folder = home.path() / "x/cfg/murel";
        fs::create_directories(folder);
        std::ofstream(folder / "settings.json") << "{}";
        int reports = 0;
        SuiteFileWatch watch(folder, "settings.json", [&] {
            ++reports;
            return true;
        });
        settle(0.5);
        for (const auto& step : test.steps) {
            step(home.path());
            settle(0.5);
        }
        const int before = reports;
        std::ofstream(home.path() / test.movedCopy / "settings.json") << "{\"old\": 1}";
        settle(0.2 + 3 * SuiteFileWatch::quietMilliseconds / 1000.0);
        EXPECT_EQ(reports, before) << "an edit of the moved copy was reported";
        const int afterMovedCopy = reports;
        std::ofstream(folder / "settings.json") << "{\"new\": 1}";
        EXPECT_TRUE(testing::iterateMainContextUntil([&] { return reports > afterMovedCopy; }, 3)) << "the file at the path went unseen";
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
