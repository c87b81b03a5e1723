#include "linux/base/SuiteFileWatch.h"

#include "fakes/TemporaryFolder.h"
#include "linux/testing/SessionBusDaemon.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <glib.h>
#include <sys/inotify.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Every path this process asks the kernel to watch, whoever asks (GLib's own monitors too).
std::mutex watchedPathsLock;
std::vector<std::string> watchedPaths;

}  // namespace

extern "C" int inotify_add_watch(int descriptor, const char* path, uint32_t mask) noexcept
{
    static auto next = reinterpret_cast<int (*)(int, const char*, uint32_t)>(dlsym(RTLD_NEXT, "inotify_add_watch"));
    {
        std::lock_guard guard(watchedPathsLock);
        watchedPaths.emplace_back(path ? path : "(null)");
    }
    return next(descriptor, path, mask);
}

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
        // How the path is laid before the settings folder is made on it.
        std::function<void(const fs::path& home)> laid = [](const fs::path&) {};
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
        {"a link on the way pointed at another folder, as ln -sfn does", "one/cfg/murel",
            {[](const fs::path& home) {
                fs::create_directories(home / "two/cfg/murel");
                fs::create_directory_symlink("two", home / "x-new");
                fs::rename(home / "x-new", home / "x");
            }},
            [](const fs::path& home) {
                fs::create_directory(home / "one");
                fs::create_directory_symlink("one", home / "x");
            }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        testing::TemporaryFolder home;
        const fs::path folder = home.path() / "x/cfg/murel";
        test.laid(home.path());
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

// The folders above the settings folder (and the one that awaits it) are on the way, nothing more:
// a program writing beside them, as a session does in $HOME and /tmp all day, wakes nobody.
TEST(SuiteFileWatch, WritesBesideThePathWakeNothing)
{
    struct Case {
        const char* name;
        const char* made;  // under the home, before the watch begins
    };
    const Case cases[] = {
        {"the settings folder there", "x/cfg/murel"},
        {"the settings folder awaited", "x"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        testing::TemporaryFolder home;
        const fs::path folder = home.path() / "x/cfg/murel";
        fs::create_directories(home.path() / test.made);
        // A file beside the path in every folder above the settings folder that is there, the
        // temporary folder that holds the home included.
        std::vector<fs::path> besides;
        for (fs::path above = folder.parent_path(); above != home.path().parent_path().parent_path(); above = above.parent_path()) {
            if (fs::is_directory(above))
                besides.push_back(above / ("beside-" + home.path().filename().string()));
        }
        for (const fs::path& beside : besides)
            std::ofstream(beside) << "0";

        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        auto wakes = [&](double seconds) {
            int dispatched = 0;
            testing::waitUntil([] { return false; }, Duration(seconds), [&] {
                while (g_main_context_iteration(context, FALSE))
                    ++dispatched;
                g_usleep(1000);
            });
            return dispatched;
        };
        int reports = 0;
        {
            SuiteFileWatch watch(folder, "settings.json", [&] {
                ++reports;
                return true;
            });
            wakes(0.3);
            for (int round = 0; round < 100; ++round) {
                for (const fs::path& beside : besides)
                    std::ofstream(beside) << round;
            }
            EXPECT_EQ(wakes(0.5), 0);
            EXPECT_EQ(reports, 0);

            // The watch still hears what it is for.
            fs::create_directories(folder);
            wakes(0.2 + 2 * SuiteFileWatch::quietMilliseconds / 1000.0);
            const int before = reports;
            std::ofstream(folder / "settings.json") << "{}";
            EXPECT_TRUE(testing::waitUntil([&] { return reports > before; }, Duration(3), [&] { wakes(0.01); })) << "the settings file went unseen";
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        for (const fs::path& beside : besides)
            fs::remove(beside);
    }
}

// The root has no folder above it; GLib names it by an empty path, on which it retries a watch
// every few seconds for as long as the monitor lives.
TEST(SuiteFileWatch, NoWatchIsAskedForAnEmptyPath)
{
    {
        std::lock_guard guard(watchedPathsLock);
        watchedPaths.clear();
    }
    testing::TemporaryFolder home;
    SuiteFileWatch watch(home.path() / "cfg/murel", "settings.json", [] { return true; });
    settle(0.2);
    std::lock_guard guard(watchedPathsLock);
    EXPECT_FALSE(watchedPaths.empty()) << "nothing was watched";
    EXPECT_EQ(std::count(watchedPaths.begin(), watchedPaths.end(), ""), 0);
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
