/*
 * Tests AtomicFile::write, which puts new contents in place by renaming a temporary file over the
 * target. After each call, the fixture lists the folder, so any leftover temporary file fails the
 * test. contentsOf reads in binary, so the trailing NUL in "new\0" counts. The cases cover
 * permissions under several umasks, a symlink, the identity the call returns, and three failures:
 * a rename onto a folder, a write stopped by the file-size limit, and a missing folder.
 */
#include "support/AtomicFile.h"

#include "fakes/TemporaryFolder.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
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
    // Sorting makes the comparison independent of the directory's listing order.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    testing::TemporaryFolder temporary;
    // This depends on temporary being declared first, so that it exists before path() is read.
    fs::path folder = temporary.path();
};

// Sets the process's umask for one test and puts the old one back.
class ScopedUmask {
public:
    // umask is process-wide and returns the previous mask, which the destructor puts back. Copying
    // is deleted so that the mask is restored only once.
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

// Masking with perms::all keeps only the nine rwx bits, so set-id and sticky bits cannot upset the
// comparison.
fs::perms permissionsOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

// A new file gets the asked mode, 0666 by default, minus the umask: 0666 under 022 gives 0644,
// under 077 gives 0600, and under 002 gives 0664. A file already at the path keeps its own mode
// whatever the umask or the asked mode, so 0644 stays 0644 under 077 with 0600 asked. Even a
// read-only 0444 file is replaced.
TEST_F(AtomicFileTests, ANewFileHonoursTheUmaskAndAFileThatIsThereKeepsItsPermissions)
{
    struct Case {
        const char* name;
        mode_t umask;
        std::optional<fs::perms> existing;  // of a file at the path before
        std::optional<fs::perms> asked;  // for a new file; the default when absent
        fs::perms expected;
    };
    const Case cases[] = {
        {"new, default, umask 022", 022, std::nullopt, std::nullopt, fs::perms(0644)},
        {"new, default, umask 077", 077, std::nullopt, std::nullopt, fs::perms(0600)},
        {"new, default, umask 002", 002, std::nullopt, std::nullopt, fs::perms(0664)},
        {"new, private, umask 022", 022, std::nullopt, fs::perms(0600), fs::perms(0600)},
        {"new, private, umask 000", 0, std::nullopt, fs::perms(0600), fs::perms(0600)},
        {"private file, umask 022", 022, fs::perms(0600), std::nullopt, fs::perms(0600)},
        {"private file, umask 077", 077, fs::perms(0600), std::nullopt, fs::perms(0600)},
        {"readable file, umask 077", 077, fs::perms(0644), fs::perms(0600), fs::perms(0644)},
        {"group-readable file, umask 077", 077, fs::perms(0640), fs::perms(0600), fs::perms(0640)},
        {"read-only file", 022, fs::perms(0444), std::nullopt, fs::perms(0444)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fs::path target = folder / "out.png";
        // This clears the previous row's file so that "new" cases really start with no file.
        fs::remove(target);
        if (test.existing) {
            std::ofstream(target) << "old";
            fs::permissions(target, *test.existing);
        }
        // The mask is set after the old file is made, so that file's mode comes only from
        // fs::permissions.
        ScopedUmask mask(test.umask);
        if (test.asked)
            AtomicFile::write(target, std::string("new\0", 4), *test.asked);
        else
            AtomicFile::write(target, std::string("new\0", 4));
        EXPECT_EQ(contentsOf(target), std::string("new\0", 4));
        EXPECT_EQ(permissionsOf(target), test.expected) << std::oct << static_cast<unsigned>(permissionsOf(target));
        EXPECT_EQ(names(), std::vector<std::string> {"out.png"});
    }
}

// The link itself is replaced by a regular file while the target keeps "old". The new file takes
// the target's 0640 rather than the 0600 the umask would give.
TEST_F(AtomicFileTests, ALinkIsReplacedByAFileWithThePermissionsOfItsTarget)
{
    fs::path target = folder / "target";
    std::ofstream(target) << "old";
    fs::permissions(target, fs::perms(0640));
    fs::create_symlink(target, folder / "link");
    ScopedUmask mask(077);
    AtomicFile::write(folder / "link", "new");
    EXPECT_FALSE(fs::is_symlink(folder / "link"));
    EXPECT_EQ(contentsOf(folder / "link"), "new");
    EXPECT_EQ(permissionsOf(folder / "link"), fs::perms(0640));
    EXPECT_EQ(contentsOf(target), "old");
}

// The returned identity must equal one built from stat of the path afterwards, and its size is the
// byte count. The longer second write shows it is not stale.
TEST_F(AtomicFileTests, TellsTheIdentityOfTheFileItPutInPlace)
{
    fs::path target = folder / "settings.json";
    for (std::string contents : {"first", "second, longer"}) {
        FileIdentity written = AtomicFile::write(target, contents);
        struct stat status {};
        ASSERT_EQ(stat(target.c_str(), &status), 0);
        EXPECT_EQ(written, FileIdentity::of(status));
        EXPECT_EQ(written.size, static_cast<std::int64_t>(contents.size()));
    }
}

// A non-empty folder at the target makes the final rename fail: write throws system_error, the
// folder is kept, and no temporary file remains.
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
    // Without this, passing the size limit raises SIGXFSZ, which by default ends the process;
    // ignored, the write fails with an error instead.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised back. 4096 bytes is well past 1024.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        AtomicFile::write(target, std::string(4096, 'x'));
    } catch (const std::system_error&) {
        threw = true;
    }
    // Limit and handler are restored before any check, so that nothing else in the process runs
    // under them.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(threw);
    EXPECT_EQ(contentsOf(target), "old");
    EXPECT_EQ(names(), std::vector<std::string> {"settings.json"});
}

// No parent folder is created, so the write throws and the test folder stays empty.
TEST_F(AtomicFileTests, AMissingFolderFailsAndCreatesNothing)
{
    EXPECT_THROW(AtomicFile::write(folder / "missing" / "file", "x"), std::system_error);
    EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace murel
