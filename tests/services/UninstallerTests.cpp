/*
 * Checks Uninstaller: which folders Locations::targets allows it to delete, the order in which
 * run() calls the host steps, what it deletes or leaves, what it logs, and how it removes the
 * defaults domains. Every location lives in a temporary folder built by Home. FakeSystem hands
 * run() callbacks that record each call, so tests compare call lists. run() reports through a
 * completion callback. When the restore step asks for a wait, the run pauses in
 * FakeSystem::pending until the test calls it. Log checks read the shared LogStore, so tests clear
 * it first.
 */
#include "services/Uninstaller.h"

#include "fakes/ManualScheduler.h"
#include "fakes/TemporaryFolder.h"
#include "murel/BuildConfig.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>
#include <mutex>

namespace murel {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// The build's real bundle identifier, which targets accepts as this app's own.
const std::string appID = build::appBundleIdentifier;

// A suite that records writes and domain removals in one list, so their order shows.
class RecordingSuite final : public DefaultsSuite {
public:
    // Reads always find nothing; only writes and removals matter for the order checks.
    std::optional<DefaultsValue> object(std::string_view) const override { return std::nullopt; }
    void set(std::string_view key, DefaultsValue) override { events.push_back("set " + std::string(key)); }
    void remove(std::string_view key) override { events.push_back("remove " + std::string(key)); }
    void removePersistentDomain(std::string_view name) override { events.push_back("domain " + std::string(name)); }
    std::vector<std::string> events;
};

struct Home {
    Home()
    {
        // Every path sits under one temporary folder. The group container is optional, and some
        // tests reset it.
        locations.cacheHome = folder.path() / "cache";
        locations.configFolder = folder.path() / "config/murel";
        locations.bundleID = appID;
        locations.appGroupID = "TEAM." + appID;
        locations.groupContainer = folder.path() / "data/murel/group/TEAM";
        locations.lockScreenFolder = folder.path() / "data/murel/LockScreen";
    }
    TemporaryFolder folder;
    Uninstaller::Locations locations;
};

// The host's four steps, recording what was asked of them.
struct FakeSystem {
    Uninstaller::System system()
    {
        // The callbacks capture this, so the FakeSystem must outlive the run and any pending
        // sleep.
        return {[this] { calls.push_back("unregister"); },
            [this] {
                calls.push_back("restore");
                // A set wait makes run() request a sleep of that length before it asks whether
                // desktops keep pictures.
                return wait;
            },
            [this] {
                calls.push_back("keeps?");
                return keeps;
            },
            [this](Duration duration, std::function<void()> done) {
                calls.push_back("sleep " + std::to_string(duration.count()));
                // The continuation is stored, not called, so the run stays paused until the test
                // invokes pending.
                pending = std::move(done);
            }};
    }
    std::optional<Duration> wait;
    bool keeps = false;
    std::vector<std::string> calls;
    std::function<void()> pending;
};

// Keeps only the process-wide log's entries in the Uninstall category.
std::vector<LogEntry> uninstallLines()
{
    std::vector<LogEntry> lines;
    for (const LogEntry& entry : LogStore::shared().entries())
        if (entry.category == "Uninstall")
            lines.push_back(entry);
    return lines;
}

// Requires run() to complete before it returns, which holds only when no sleep is requested;
// otherwise a failure is recorded and a default Outcome returned.
Uninstaller::Outcome runNow(const Uninstaller& uninstaller, bool keepingMyShaders)
{
    std::optional<Uninstaller::Outcome> outcome;
    uninstaller.run(keepingMyShaders, [&](Uninstaller::Outcome result) { outcome = result; });
    EXPECT_TRUE(outcome) << "the run did not finish";
    return outcome.value_or(Uninstaller::Outcome {});
}

TEST(UninstallerTargets, OnlyThisAppsFoldersAndOnlyASafeBundleID)
{
    struct Case {
        std::string bundleID;
        bool deletes;
    };
    // Accepted: the identifier itself, or the identifier followed by dot-separated parts that are
    // non-empty and hold no slash. Rejected: extra text without a dot, a trailing dot, empty parts
    // or '..', a slash, a foreign identifier, and an empty one. A rejected identifier yields no
    // targets at all.
    const Case cases[] = {
        {appID, true},
        {appID + ".saver", true},
        {appID + ".debug-1.saver", true},
        {appID + "x", false},
        {appID + ".", false},
        {appID + "./x", false},
        {appID + "../..", false},
        {appID + ".a..b", false},
        {appID + "..b", false},
        {appID + ".a/b", false},
        {"org.other.App", false},
        {"", false},
    };
    Home home;
    for (const Case& testCase : cases) {
        home.locations.bundleID = testCase.bundleID;
        EXPECT_EQ(home.locations.targets(false).empty(), !testCase.deletes) << testCase.bundleID;
    }
}

TEST(UninstallerTargets, ShadersOnlyWhenNotKeptAndInAGroupContainer)
{
    Home home;
    fs::path container = *home.locations.groupContainer;
    // The expected order is the app's cache folder first, then the container's Items and LookGuard
    // folders.
    std::vector<fs::path> all {home.locations.cacheHome / appID, container / "Library/Items", container / "Library/LookGuard"};
    EXPECT_EQ(home.locations.targets(false), all);
    // Keeping the shaders leaves only the cache, and so does having no group container.
    EXPECT_EQ(home.locations.targets(true), std::vector<fs::path> {all[0]});
    home.locations.groupContainer.reset();
    EXPECT_EQ(home.locations.targets(false), std::vector<fs::path> {all[0]});
}

TEST(Uninstaller, WaitsForTheRestoreOnlyWhenAsked)
{
    Home home;
    FakeSystem noWait;
    // Without a wait, the run completes synchronously after three calls, with no sleep.
    runNow(Uninstaller(nullptr, nullptr, home.locations, noWait.system()), true);
    EXPECT_EQ(noWait.calls, (std::vector<std::string> {"unregister", "restore", "keeps?"}));

    FakeSystem twoSeconds;
    twoSeconds.wait = Duration(2);
    std::optional<Uninstaller::Outcome> outcome;
    {
        // The Uninstaller is destroyed before the sleep ends, yet the stored continuation must
        // still finish the run.
        Uninstaller uninstaller(nullptr, nullptr, home.locations, twoSeconds.system());
        uninstaller.run(true, [&](Uninstaller::Outcome result) { outcome = result; });
    }
    // The duration's count is a double, so to_string prints six decimals.
    EXPECT_EQ(twoSeconds.calls, (std::vector<std::string> {"unregister", "restore", "sleep 2.000000"}));
    EXPECT_FALSE(outcome);
    ASSERT_TRUE(twoSeconds.pending);
    twoSeconds.pending();
    EXPECT_EQ(twoSeconds.calls.back(), "keeps?");
    EXPECT_TRUE(outcome);
}

TEST(Uninstaller, LockScreenFoldersGoOnlyWhenEmptyAndNoDesktopKeepsOurPictures)
{
    struct Case {
        const char* name;
        bool keeps;
        std::vector<std::string> folders;  // inside the lock-screen folder
        const char* picture;  // written inside it, or nullptr
        bool folderRemains;
    };
    // The lock-screen folder goes only when no desktop keeps our pictures and it holds nothing but
    // empty folders. A picture anywhere inside keeps both the folder and the picture. In no case
    // is the folder listed as left behind.
    const Case cases[] = {
        {"a desktop keeps our pictures", true, {}, nullptr, true},
        {"pictures still inside", false, {}, "1.png", true},
        {"empty and released", false, {}, nullptr, false},
        // Each X server keeps its frames in a folder of its own.
        {"empty frames folders of two X servers", false, {"display:0", "display:1"}, nullptr, false},
        {"a frame still in an X server's folder", false, {"display:0", "display:1"}, "display:1/1-0A1B2C3D.png", true},
    };
    for (const Case& testCase : cases) {
        Home home;
        fs::create_directories(home.locations.lockScreenFolder);
        for (const std::string& folder : testCase.folders)
            fs::create_directories(home.locations.lockScreenFolder / folder);
        if (testCase.picture)
            home.folder.write(std::string("data/murel/LockScreen/") + testCase.picture, "png");
        FakeSystem system;
        system.keeps = testCase.keeps;
        Uninstaller::Outcome outcome = runNow(Uninstaller(nullptr, nullptr, home.locations, system.system()), false);
        EXPECT_EQ(outcome.done.otherDesktopsKeepPictures, testCase.keeps) << testCase.name;
        EXPECT_EQ(fs::exists(home.locations.lockScreenFolder), testCase.folderRemains) << testCase.name;
        if (testCase.picture) {
            EXPECT_TRUE(fs::exists(home.locations.lockScreenFolder / testCase.picture)) << testCase.name;
        }
        EXPECT_TRUE(outcome.done.leftBehind.empty()) << testCase.name;
    }
}

TEST(Uninstaller, ALockScreenFolderWithATrailingSlashIsTheFolderNotItsParent)
{
    // Each spelling must name the LockScreen folder itself, so with a picture inside nothing is
    // removed, and the parent data/murel is not treated as the folder.
    for (const char* written : {"data/murel/LockScreen/", "data/murel/LockScreen//", "data/murel/LockScreen/."}) {
        Home home;
        home.locations.lockScreenFolder = home.folder.path() / written;
        fs::create_directories(home.folder.path() / "data/murel/LockScreen");
        home.folder.write("data/murel/LockScreen/1.png", "png");
        home.folder.write("data/murel/other", "x");
        FakeSystem system;
        runNow(Uninstaller(nullptr, nullptr, home.locations, system.system()), true);
        // Pictures inside keep the folder, and its parent, which holds more, stays too.
        EXPECT_TRUE(fs::exists(home.folder.path() / "data/murel/LockScreen/1.png")) << written;

        // Once both files are gone, the emptied folder is removed and so is its parent, now empty
        // too. Shaders are kept and no group container was created here, so nothing else sits in
        // data/murel.
        fs::remove(home.folder.path() / "data/murel/LockScreen/1.png");
        fs::remove(home.folder.path() / "data/murel/other");
        runNow(Uninstaller(nullptr, nullptr, home.locations, system.system()), true);
        EXPECT_FALSE(fs::exists(home.folder.path() / "data/murel/LockScreen")) << written;
        EXPECT_FALSE(fs::exists(home.folder.path() / "data/murel")) << written;
    }
}

TEST(Uninstaller, ASettingsFolderThatStaysIsReported)
{
    struct Case {
        const char* name;
        std::vector<const char*> files;  // under the settings folder; none: the folder is missing
        bool folderExists;
        bool reported;
    };
    const Case cases[] = {
        {"missing", {}, false, false},
        {"empty", {}, true, false},
        {"a lock file left", {"suite.json.lock"}, true, true},
    };
    for (const Case& testCase : cases) {
        Home home;
        if (testCase.folderExists)
            fs::create_directories(home.locations.configFolder);
        for (const char* file : testCase.files)
            home.folder.write(fs::path("config/murel") / file, "");
        // The trailing slash checks that the leftover is reported as the folder's path without it.
        home.locations.configFolder += "/";
        FakeSystem system;
        // The log is process-wide, so each case starts from an empty one.
        LogStore::shared().clear();

        Uninstaller::Outcome outcome = runNow(Uninstaller(nullptr, nullptr, home.locations, system.system()), true);

        fs::path folder = home.folder.path() / "config/murel";
        EXPECT_EQ(fs::exists(folder), testCase.reported) << testCase.name;
        EXPECT_EQ(outcome.done.leftBehind, testCase.reported ? std::vector<fs::path> {folder} : std::vector<fs::path> {}) << testCase.name;
        std::vector<LogEntry> lines = uninstallLines();
        // A leftover adds an error line before the closing summary. The lock file is not deleted,
        // so the folder stays and is reported with the system's message for a non-empty directory.
        ASSERT_EQ(lines.size(), testCase.reported ? 2u : 1u) << testCase.name;
        if (testCase.reported) {
            EXPECT_EQ(lines[0].level, LogLevel::error);
            EXPECT_EQ(lines[0].message, "could not remove " + folder.string() + ": Directory not empty");
        }
        EXPECT_EQ(lines.back().message, std::string("uninstalled; other desktops keep pictures: false, left behind: ") + (testCase.reported ? "1" : "0"));
    }
}

TEST(Uninstaller, WritesPendingSettingsThenRemovesTheGroupDomainBeforeTheAppDomain)
{
    Home home;
    auto scheduler = std::make_shared<testing::ManualScheduler>();
    auto suite = std::make_shared<RecordingSuite>();
    // Changing the wallpaper leaves a setting pending in the store, while the manual scheduler
    // runs nothing until told to.
    auto store = std::make_shared<SettingsStore>(suite, false, nullptr, *scheduler);
    store->modifyWallpaper([](WallpaperSettings&) {});
    FakeSystem system;
    Uninstaller uninstaller(store, suite, home.locations, system.system());

    // The pending setting is written first, then the group domain is removed, and the app domain
    // last.
    runNow(uninstaller, true);
    ASSERT_GE(suite->events.size(), 3u);
    EXPECT_EQ(suite->events[0], std::string("set ") + SettingsStore::wallpaperKey);
    EXPECT_EQ(std::vector<std::string>(suite->events.end() - 2, suite->events.end()),
        (std::vector<std::string> {"domain " + home.locations.appGroupID, "domain " + appID}));

    suite->events.clear();
    // removeRewritten on its own repeats just the two domain removals, in the same order.
    uninstaller.removeRewritten();
    EXPECT_EQ(suite->events, (std::vector<std::string> {"domain " + home.locations.appGroupID, "domain " + appID}));
    // Drains the scheduler before the store and suite are destroyed.
    scheduler->runUntilIdle();
}

TEST(Uninstaller, RemovesTheTargetsOnARealHome)
{
    for (bool keeping : {false, true}) {
        Home home;
        // Puts one file in each target, so whether a target was kept shows by its file surviving.
        home.folder.write("cache/" + appID + "/ContentRuleLists/rules", "x");
        home.folder.write("data/murel/group/TEAM/Library/Items/a.json", "{}");
        home.folder.write("data/murel/group/TEAM/Library/LookGuard/mark", "1");
        FakeSystem system;
        LogStore::shared().clear();

        // Whether the shaders are kept or not, the cache goes, nothing is left behind, and the log
        // holds only the summary.
        Uninstaller::Outcome outcome = runNow(Uninstaller(nullptr, nullptr, home.locations, system.system()), keeping);

        EXPECT_FALSE(fs::exists(home.locations.cacheHome / appID));
        EXPECT_EQ(fs::exists(*home.locations.groupContainer / "Library/Items/a.json"), keeping);
        EXPECT_EQ(fs::exists(*home.locations.groupContainer / "Library/LookGuard/mark"), keeping);
        EXPECT_TRUE(outcome.done.leftBehind.empty());
        std::vector<LogEntry> lines = uninstallLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, "uninstalled; other desktops keep pictures: false, left behind: 0");
    }
}

TEST(Uninstaller, LinksAreRemovedAsLinksAndNothingOutsideIsTouched)
{
    Home home;
    TemporaryFolder outside;
    outside.write("precious/file", "keep me");
    outside.write("Library/Items/theirs.json", "keep me too");
    outside.write("Library/LookGuard/mark", "keep");
    // The cache folder is a link out of the home, and so is the container's Library.
    fs::create_directories(home.locations.cacheHome);
    // Both links point out of the temporary home. The cache link is itself a target, while Library
    // is a folder on the way to two targets.
    fs::create_directory_symlink(outside.path() / "precious", home.locations.cacheHome / appID);
    fs::create_directories(*home.locations.groupContainer);
    fs::create_directory_symlink(outside.path() / "Library", *home.locations.groupContainer / "Library");
    FakeSystem system;
    LogStore::shared().clear();

    Uninstaller::Outcome outcome = runNow(Uninstaller(nullptr, nullptr, home.locations, system.system()), false);

    // symlink_status looks at the link itself: the link is gone, and everything it pointed to
    // stays.
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.locations.cacheHome / appID)));
    EXPECT_TRUE(fs::exists(outside.path() / "precious/file"));
    EXPECT_TRUE(fs::exists(outside.path() / "Library/Items/theirs.json"));
    EXPECT_TRUE(fs::exists(outside.path() / "Library/LookGuard/mark"));
    std::vector<fs::path> expected {*home.locations.groupContainer / "Library/Items", *home.locations.groupContainer / "Library/LookGuard"};
    // The targets reached through the linked Library are not removed and are both reported, with
    // two lines before the summary, the first an error.
    EXPECT_EQ(outcome.done.leftBehind, expected);
    std::vector<LogEntry> lines = uninstallLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].level, LogLevel::error);
    EXPECT_TRUE(lines[0].message.starts_with("could not remove " + expected[0].string() + ": ")) << lines[0].message;
    EXPECT_EQ(lines[2].message, "uninstalled; other desktops keep pictures: false, left behind: 2");
}

TEST(Uninstaller, ADanglingLinkIsRemovedAndASecondRunFindsNothing)
{
    Home home;
    fs::create_directories(home.locations.cacheHome);
    // A link to a file that does not exist. fs::exists would follow the link and report false, so
    // symlink_status is used to see the link itself.
    fs::create_symlink(home.folder.path() / "gone", home.locations.cacheHome / appID);
    FakeSystem system;
    Uninstaller uninstaller(nullptr, nullptr, home.locations, system.system());

    EXPECT_TRUE(runNow(uninstaller, false).done.leftBehind.empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.locations.cacheHome / appID)));
    LogStore::shared().clear();
    // On the second run the target is already gone, so there is no leftover and no error line,
    // only the summary.
    EXPECT_TRUE(runNow(uninstaller, false).done.leftBehind.empty());
    ASSERT_EQ(uninstallLines().size(), 1u);
    EXPECT_EQ(uninstallLines()[0].message, "uninstalled; other desktops keep pictures: false, left behind: 0");
}

TEST(Uninstaller, AForeignBundleIDDeletesNoFileButStillRemovesTheDomains)
{
    Home home;
    // A foreign identifier leaves targets empty, so its cache folder survives.
    home.locations.bundleID = "org.other.App";
    home.folder.write("cache/org.other.App/x", "theirs");
    auto suite = std::make_shared<RecordingSuite>();
    FakeSystem system;
    runNow(Uninstaller(nullptr, suite, home.locations, system.system()), false);
    EXPECT_TRUE(fs::exists(home.folder.path() / "cache/org.other.App/x"));
    // Without a store there is no pending setting, so only the two domain removals are recorded,
    // with the foreign domain last.
    EXPECT_EQ(suite->events, (std::vector<std::string> {"domain " + home.locations.appGroupID, "domain org.other.App"}));
}

}  // namespace
}  // namespace murel
