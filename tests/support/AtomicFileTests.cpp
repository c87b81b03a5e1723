#include "support/AtomicFile.h"

#include "fakes/TemporaryFolder.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <system_error>

namespace murel {
namespace {

namespace fs = std::filesystem;

class AtomicFileTests : public ::testing::Test {
protected:
    static std::string contentsOf(const fs::path& path)
    {
        std::ifstream stream(path, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    testing::TemporaryFolder temporary;
    fs::path folder = temporary.path();
};

TEST_F(AtomicFileTests, CreatesAndReplacesWithTheGivenPermissions)
{
    fs::path target = folder / "item.json";
    AtomicFile::write(target, "first");
    EXPECT_EQ(contentsOf(target), "first");
    AtomicFile::write(target, std::string("sec\0nd", 6), fs::perms(0600));
    EXPECT_EQ(contentsOf(target), std::string("sec\0nd", 6));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(names(), std::vector<std::string> {"item.json"});
}

TEST_F(AtomicFileTests, AFailedRenameLeavesTheTargetAndNoTemporaryFile)
{
    fs::path target = folder / "taken";
    fs::create_directory(target);
    std::ofstream(target / "inside") << "kept";
    EXPECT_THROW(AtomicFile::write(target, "new"), std::system_error);
    EXPECT_EQ(contentsOf(target / "inside"), "kept");
    EXPECT_EQ(names(), std::vector<std::string> {"taken"});
}

TEST_F(AtomicFileTests, AFailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    fs::path target = folder / "settings.json";
    AtomicFile::write(target, "old");

    // Files may not grow past 1 KB while the write runs; the write then fails with EFBIG.
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        AtomicFile::write(target, std::string(4096, 'x'));
    } catch (const std::system_error&) {
        threw = true;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(threw);
    EXPECT_EQ(contentsOf(target), "old");
    EXPECT_EQ(names(), std::vector<std::string> {"settings.json"});
}

TEST_F(AtomicFileTests, AMissingFolderFailsAndCreatesNothing)
{
    EXPECT_THROW(AtomicFile::write(folder / "missing" / "file", "x"), std::system_error);
    EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace murel
