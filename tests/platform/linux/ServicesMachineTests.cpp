/*
 * Checks ProcHostMachine reading machine facts from a fixture tree or from nothing, trimming HOME
 * and deriving languages from a language list and a locale. It also checks ProcMountTable choosing
 * the mount of a device, first from mountinfo text and then from the live system. Tests that
 * change HOME restore it afterwards so later tests see the original environment.
 */
#include "platform/linux/ProcHostMachine.h"
#include "platform/linux/ProcMountTable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace murel {
namespace {

using Linux::ProcHostMachine;
using Linux::ProcMountTable;

// The fixture root comes from the build's MUREL_SOURCE_DIRECTORY define, so the tests work from
// any build folder.
std::filesystem::path fixtureMachine() { return std::filesystem::path(MUREL_SOURCE_DIRECTORY) / "tests/services/fixtures/machine"; }

TEST(ServicesProcHostMachine, ReadsTheMachineFiles)
{
    ProcHostMachine machine(fixtureMachine());
    // Only the prefix is checked, because the text after "Linux " depends on the running kernel.
    EXPECT_TRUE(machine.operatingSystemVersion().starts_with("Debian GNU/Linux 12 (bookworm), Linux "));
    EXPECT_EQ(machine.modelName(), "ThinkPad X1 Carbon Gen 11");
    EXPECT_EQ(machine.processorName(), "13th Gen Intel(R) Core(TM) i7-1365U");
    EXPECT_EQ(machine.physicalMemoryBytes(), 17'179'869'184u);
    // The fixture names no graphics device, so the value is absent rather than empty.
    EXPECT_EQ(machine.graphicsDeviceName(), std::nullopt);
}

TEST(ServicesProcHostMachine, MissingFilesGiveNoValues)
{
    // With no readable files, the version falls back to a generic name, the text facts are absent
    // and memory is 0.
    ProcHostMachine machine("/nonexistent");
    EXPECT_TRUE(machine.operatingSystemVersion().starts_with("Linux, Linux "));
    EXPECT_EQ(machine.modelName(), std::nullopt);
    EXPECT_EQ(machine.processorName(), std::nullopt);
    EXPECT_EQ(machine.physicalMemoryBytes(), 0u);
}

TEST(ServicesProcHostMachine, HomeFolderWithoutATrailingSlash)
{
    // The log export finds the home folder followed by "/"; a slash of its own would hide it.
    const char* saved = std::getenv("HOME");
    // The value is copied before setenv, because setenv may invalidate the pointer getenv
    // returned.
    std::string original = saved ? saved : "";
    struct Case {
        const char* home;
        const char* expected;
    } cases[] = {
        {"/home/abc/", "/home/abc"},
        {"/home/abc//", "/home/abc"},
        {"/home/abc", "/home/abc"},
        {"/", "/"},
    };
    for (const Case& testCase : cases) {
        setenv("HOME", testCase.home, 1);
        // A new machine is built per case, so it reads HOME as just set. Any number of trailing
        // slashes is dropped, but a lone "/" is kept.
        EXPECT_EQ(ProcHostMachine().homeFolder(), testCase.expected) << testCase.home;
    }
    if (saved)
        setenv("HOME", original.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST(ServicesProcHostMachine, LanguagesFromTheLocale)
{
    struct Case {
        const char* list;
        const char* locale;
        std::vector<std::string> expected;
    };
    // The list wins over the locale. Regions are dropped and repeats are merged: "fr:de_DE:fr_CA"
    // gives fr, de. With a C, POSIX or empty locale the result is empty even when a list is given.
    // An empty list falls back to the locale's language, and a modifier such as @latin is dropped.
    const Case cases[] = {
        {"", "de_CH.UTF-8", {"de"}},
        {"fr:de_DE:fr_CA", "de_CH.UTF-8", {"fr", "de"}},
        {"fr", "C.UTF-8", {}},
        {"", "POSIX", {}},
        {"", "", {}},
        {"", "sr_RS@latin", {"sr"}},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(ProcHostMachine::languages(testCase.list, testCase.locale), testCase.expected) << testCase.list << " " << testCase.locale;
}

TEST(ServicesProcMountTable, FindsTheInnermostMountOfTheDevice)
{
    // Fields per line: mount id, parent id, major:minor, root, mount point with \040 for a space,
    // options, optional tags, a dash, then filesystem type and source. The malformed last line
    // must be skipped.
    const char* mountInfo =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "30 22 8:2 / /home rw,relatime shared:2 - ext4 /dev/sda2 rw\n"
        "31 30 8:2 /x /home/my\\040disk rw - btrfs /dev/sda2 rw\n"
        "32 22 0:40 / /tmp rw - tmpfs tmpfs rw\n"
        "bad line\n";
    // Among the mounts of device 8:2, the one with the longest mount point containing the path
    // wins: "/home/my disk" for a path inside it, "/home" otherwise.
    EXPECT_EQ(ProcMountTable::find(mountInfo, makedev(8, 2), "/home/my disk/a"), (MountRecord {"btrfs", "/dev/sda2", "/home/my disk"}));
    EXPECT_EQ(ProcMountTable::find(mountInfo, makedev(8, 2), "/home/abc"), (MountRecord {"ext4", "/dev/sda2", "/home"}));
    EXPECT_EQ(ProcMountTable::find(mountInfo, makedev(8, 1), "/usr/bin"), (MountRecord {"ext4", "/dev/sda1", "/"}));
    EXPECT_EQ(ProcMountTable::find(mountInfo, makedev(8, 1), "/homework"), (MountRecord {"ext4", "/dev/sda1", "/"}));
    // No line carries device 9:9, so nothing is found.
    EXPECT_EQ(ProcMountTable::find(mountInfo, makedev(9, 9), "/usr"), std::nullopt);
}

TEST(ServicesProcMountTable, AnswersForRealPaths)
{
    ProcMountTable table;
    // /proc/self lies on the proc filesystem on any Linux system, so this check works without
    // fixtures.
    std::optional<MountRecord> root = table.mountContaining("/proc/self");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->type, "proc");
    EXPECT_EQ(table.mountContaining("/nonexistent/path"), std::nullopt);
}

}  // namespace
}  // namespace murel
