/*
 * Checks the X11 facts about screensaver hosts against a temporary /proc. It covers which host
 * shows thumbnails, whether a settings program runs, when lock and shield states are told, how an
 * executable link is read, and what signal 0 returns. The facts object reads the fixture's locked
 * flag through a lambda, so tests flip the flag between calls.
 */
#include "linux/saver/X11SaverHostFacts.h"

#include "fakes/TemporaryFolder.h"
#include "saver/MurelSaverView.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace murel {
namespace {

// A /proc of a few processes: each with a command line, some with an executable link.
class X11SaverHostFactsTests : public ::testing::Test {
protected:
    void process(int pid, const std::string& cmdline, std::optional<std::string> exe = std::nullopt)
    {
        auto folder = proc.path() / std::to_string(pid);
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "cmdline") << cmdline;
        if (exe)
            std::filesystem::create_symlink(*exe, folder / "exe");
    }

    testing::TemporaryFolder proc;
    bool locked = false;
    // Declared after proc and locked, which its initializer uses.
    Linux::X11SaverHostFacts facts {[this] { return locked; }, proc.path()};
};

TEST_F(X11SaverHostFactsTests, SettingsProgramsAreTheThumbnailHosts)
{
    struct Case {
        std::optional<SaverHost> host;
        bool thumbnails;
    };
    // Only the exact settings and demo programs show thumbnails. A longer name with the same
    // start, an unknown path, or no host does not.
    const Case cases[] = {
        {SaverHost {10, "/usr/bin/xscreensaver-settings"}, true},
        {SaverHost {10, "/usr/bin/xscreensaver-demo"}, true},
        {SaverHost {10, "/usr/libexec/xscreensaver/xscreensaver-gfx"}, false},
        {SaverHost {10, "/usr/bin/xscreensaver-settings-old"}, false},
        {SaverHost {10, std::nullopt}, false},
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host && c.host->path ? *c.host->path : "(unknown)");
        EXPECT_EQ(facts.hostShowsThumbnails(c.host), c.thumbnails);
        EXPECT_FALSE(facts.hostIsSettingsPaneOnly(c.host));
    }
}

TEST_F(X11SaverHostFactsTests, SettingsOpenWhenASettingsProgramRuns)
{
    // Explicit lengths keep the zero bytes that separate arguments, which a plain literal would
    // stop at. A shell as first argument does not count; the settings program as first argument
    // does.
    process(100, std::string("/usr/bin/bash\0-c\0xscreensaver-settings", 36));
    EXPECT_FALSE(facts.systemSettingsRunning());
    process(200, std::string("xscreensaver-settings\0--debug", 29));
    EXPECT_TRUE(facts.systemSettingsRunning());
}

TEST_F(X11SaverHostFactsTests, LockAndShieldFollowTheSessionLock)
{
    for (const char* state : {MurelSaverView::lockShowingState, MurelSaverView::shieldShowingState}) {
        locked = false;
        EXPECT_FALSE(facts.notifyState(state));
        locked = true;
        EXPECT_TRUE(facts.notifyState(state));
    }
    EXPECT_FALSE(facts.notifyState("com.apple.other"));
}

TEST_F(X11SaverHostFactsTests, ExecutablePathIsReadAndMadeValidText)
{
    process(10, "a", "/usr/bin/xscreensaver-settings");
    process(11, "b", std::string("/opt/bad\xff") + "name");
    process(12, "c");
    EXPECT_EQ(Linux::X11SaverHostFacts::executablePath(10, proc.path()), "/usr/bin/xscreensaver-settings");
    // The invalid byte becomes U+FFFD, encoded EF BF BD.
    EXPECT_EQ(Linux::X11SaverHostFacts::executablePath(11, proc.path()), "/opt/bad\xEF\xBF\xBDname");
    EXPECT_EQ(Linux::X11SaverHostFacts::executablePath(12, proc.path()), std::nullopt);
    EXPECT_EQ(Linux::X11SaverHostFacts::executablePath(getpid()), std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST_F(X11SaverHostFactsTests, SignalZeroTellsAGoneProcess)
{
    EXPECT_EQ(facts.signalProcess(getpid()), 0);
    // A pid far above any the kernel hands out has no process, so signal 0 reports ESRCH.
    EXPECT_EQ(facts.signalProcess(0x3ffffff0), ESRCH);
}

}  // namespace
}  // namespace murel
