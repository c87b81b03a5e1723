/*
 * Checks ProcHostMachine, which reads the system name, model, processor and memory from files
 * under a root folder, and ProcMountTable, which finds the mount holding a path. The expectations
 * follow from a fixture or from files a test writes, and a missing root gives fallbacks and empty
 * values. The language and mountinfo helpers are tested on strings directly.
 */
#include "fakes/ScopedEnvironment.h"
#include "fakes/TemporaryFolder.h"
#include "linux/services/ProcHostMachine.h"
#include "linux/services/ProcMountTable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace murel {
namespace {

using Linux::ProcHostMachine;
using Linux::ProcMountTable;

std::filesystem::path fixtureMachine() { return std::filesystem::path(MUREL_SOURCE_DIRECTORY) / "tests/services/fixtures/machine"; }

TEST(ServicesProcHostMachine, ReadsTheMachineFiles)
{
    ProcHostMachine machine(fixtureMachine());
    EXPECT_TRUE(machine.operatingSystemVersion().starts_with("Debian GNU/Linux 12 (bookworm), Linux "));
    EXPECT_EQ(machine.modelName(), "ThinkPad X1 Carbon Gen 11");
    EXPECT_EQ(machine.processorName(), "13th Gen Intel(R) Core(TM) i7-1365U");
    EXPECT_EQ(machine.physicalMemoryBytes(), 17'179'869'184u);
    EXPECT_EQ(machine.graphicsDeviceName(), std::nullopt);
}

TEST(ServicesProcHostMachine, MissingFilesGiveNoValues)
{
    ProcHostMachine machine("/nonexistent");
    EXPECT_TRUE(machine.operatingSystemVersion().starts_with("Linux, Linux "));
    EXPECT_EQ(machine.modelName(), std::nullopt);
    EXPECT_EQ(machine.processorName(), std::nullopt);
    EXPECT_EQ(machine.physicalMemoryBytes(), 0u);
}

TEST(ServicesProcHostMachine, FactsAreRepairedUTF8)
{
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string osRelease, productName, cpuInfo;
        std::string expectedSystem;
        std::optional<std::string> expectedModel, expectedProcessor;
    };
    // Each broken sequence becomes one U+FFFD: the lone 0xFF, the 0xC3 lead byte before a letter,
    // and a three-byte sequence cut after two. Quotes around PRETTY_NAME are removed.
    const Case cases[] = {
        {"invalid bytes", "PRETTY_NAME=\"Deb\xFFian\"\n", "Think\xC3Pad\n", "model name\t: Core\xE2\x82 i7\n",
            "Deb\xEF\xBF\xBDian", "Think\xEF\xBF\xBDPad", "Core\xEF\xBF\xBD i7"},
        {"a name ends at its first zero byte", "PRETTY_NAME=Debian\n", "ThinkPad\0junk\xFF\n"s, "model name: i7\n", "Debian", "ThinkPad", "i7"},
        {"valid text stays", "PRETTY_NAME=\"Caf\xC3\xA9 OS\"\n", "X1\n", "model name: \xE2\x84\xA2\n", "Caf\xC3\xA9 OS", "X1",
            "\xE2\x84\xA2"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        testing::TemporaryFolder root;
        root.write("etc/os-release", testCase.osRelease);
        root.write("sys/class/dmi/id/product_name", testCase.productName);
        root.write("proc/cpuinfo", testCase.cpuInfo);
        ProcHostMachine machine(root.path());
        std::string system = machine.operatingSystemVersion();
        EXPECT_EQ(system.substr(0, system.find(", ")), testCase.expectedSystem);
        EXPECT_EQ(machine.modelName(), testCase.expectedModel);
        EXPECT_EQ(machine.processorName(), testCase.expectedProcessor);
    }
}

TEST(ServicesProcHostMachine, HomeFolderWithoutATrailingSlash)
{
    // The log export finds the home folder followed by "/"; a slash of its own would hide it.
    testing::ScopedEnvironment home("HOME", std::nullopt);
    struct Case {
        const char* home;
        const char* expected;
    } cases[] = {
        {"/home/abc/", "/home/abc"},
        {"/home/abc//", "/home/abc"},
        {"/home/abc", "/home/abc"},
        {"/", "/"},
    };
    // Every trailing slash is removed, but the root keeps its one.
    for (const Case& testCase : cases) {
        setenv("HOME", testCase.home, 1);
        EXPECT_EQ(ProcHostMachine().homeFolder(), testCase.expected) << testCase.home;
    }
}

TEST(ServicesProcHostMachine, LanguagesFromTheLocale)
{
    struct Case {
        const char* list;
        const char* locale;
        std::vector<std::string> expected;
    };
    // A non-empty list wins, with each entry cut to its language, so "fr_CA" repeats "fr" and is
    // dropped. A C or POSIX locale gives nothing even with a list. Otherwise an empty list falls
    // back to the locale's language, without region, codeset or modifier.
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
    // Fields: mount id, parent, major:minor, root, mount point, options, optional fields up to
    // "-", then type, source and super options. \040 is a space, decoded in the result, and a
    // malformed line is skipped.
    const char* mountInfo =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "30 22 8:2 / /home rw,relatime shared:2 - ext4 /dev/sda2 rw\n"
        "31 30 8:2 /x /home/my\\040disk rw - btrfs /dev/sda2 rw\n"
        "32 22 0:40 / /tmp rw - tmpfs tmpfs rw\n"
        "bad line\n";
    // Of device 8:2's mounts, the innermost mount point containing the path wins; /home/abc falls
    // back to "/home".
    EXPECT_EQ(ProcMountTable::find(mountInfo, makedev(8, 2), "/home/my disk/a"), (MountRecord {"btrfs", "/dev/sda2", "/home/my disk"}));
    EXPECT_EQ(ProcMountTable::find(mountInfo, makedev(8, 2), "/home/abc"), (MountRecord {"ext4", "/dev/sda2", "/home"}));
    EXPECT_EQ(ProcMountTable::find(mountInfo, makedev(8, 1), "/usr/bin"), (MountRecord {"ext4", "/dev/sda1", "/"}));
    EXPECT_EQ(ProcMountTable::find(mountInfo, makedev(8, 1), "/homework"), (MountRecord {"ext4", "/dev/sda1", "/"}));
    EXPECT_EQ(ProcMountTable::find(mountInfo, makedev(9, 9), "/usr"), std::nullopt);
}

TEST(ServicesProcMountTable, AnswersForRealPaths)
{
    ProcMountTable table;
    std::optional<MountRecord> root = table.mountContaining("/proc/self");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->type, "proc");
    // A path that does not exist gives no record.
    EXPECT_EQ(table.mountContaining("/nonexistent/path"), std::nullopt);
}

}  // namespace
}  // namespace murel
