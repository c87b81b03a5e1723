/*
 * Tests SettingsStore, which keeps wallpaper and screensaver settings in memory, saves them to a
 * defaults suite after a delay, and announces each write with a distributed notification. It
 * reloads from the suite when another process posts that notification or when the suite is edited
 * from outside. A manual scheduler fires timers only when a test advances time. The fake suite
 * records writes and the fake center records posts, so tests can count both exactly. Cases that
 * need clean storage replace the fixture's suite before calling makeStore.
 */
#include "settings/SettingsStore.h"

#include "content/Catalog.h"
#include "content/Library.h"
#include "fakes/FakeDefaultsSuite.h"
#include "fakes/FakeDistributedNotificationCenter.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TemporaryFolder.h"
#include "support/Logger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace murel {
namespace {

using testing::FakeDefaultsSuite;
using testing::FakeDistributedNotificationCenter;
using testing::FakeUserDefaults;

constexpr const char* wallpaperKey = SettingsStore::wallpaperKey;
constexpr const char* screensaverKey = SettingsStore::screensaverKey;

// Sets only shaderID and speed; every other member keeps its default.
WallpaperSettings wallpaperPlaying(const std::string& shaderID, double speed = 1.0)
{
    WallpaperSettings settings;
    settings.shaderID = shaderID;
    settings.speed = speed;
    return settings;
}

class SettingsStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<SettingsStore> makeStore(bool followsOtherProcesses = true)
    {
        return std::make_unique<SettingsStore>(suite, followsOtherProcesses, center, *scheduler);
    }

    // Stored as bytes, because a plain string under the key is not read as settings (see the
    // undecodable case).
    void storeText(const char* key, std::string_view text) { suite->set(key, DefaultsValue(bytesOf(text))); }
    // Decodes what is really in the suite, independent of the store; nullopt when the key holds no
    // data.
    std::optional<WallpaperSettings> storedWallpaper() const
    {
        auto data = suite->data(wallpaperKey);
        return data ? std::optional(WallpaperSettings::decodeData(textOf(*data))) : std::nullopt;
    }
    std::optional<ScreensaverSettings> storedScreensaver() const
    {
        auto data = suite->data(screensaverKey);
        return data ? std::optional(ScreensaverSettings::decodeData(textOf(*data))) : std::nullopt;
    }
    // Counts only the store's own notification among everything posted.
    size_t posts(const FakeDistributedNotificationCenter& from) const
    {
        return std::count(from.posted().begin(), from.posted().end(), SettingsStore::notificationName());
    }

    // Timers fire only when a test advances this scheduler, so save delays are checked to the
    // millisecond.
    testing::ScopedManualScheduler scheduler;
    std::shared_ptr<FakeDefaultsSuite> suite = std::make_shared<FakeDefaultsSuite>();
    std::shared_ptr<FakeDistributedNotificationCenter> center = std::make_shared<FakeDistributedNotificationCenter>();
};

TEST_F(SettingsStoreTest, CreationReadsBothKeysAndWritesNothing)
{
    auto empty = makeStore();
    EXPECT_EQ(empty->wallpaper(), WallpaperSettings::defaultValue());
    EXPECT_EQ(empty->screensaver(), ScreensaverSettings::defaultValue());

    storeText(wallpaperKey, R"({"shaderID":"prism","isEnabled":true})");
    storeText(screensaverKey, R"({"followsWallpaper":false})");
    auto stored = makeStore();
    EXPECT_EQ(stored->wallpaper().shaderID, "prism");
    EXPECT_TRUE(stored->wallpaper().isEnabled);
    EXPECT_FALSE(stored->screensaver().followsWallpaper);

    // Values that do not decode, or are not data, give the defaults.
    storeText(wallpaperKey, "[1,2]");
    // A JSON string stored as a string, not as data, still gives the defaults.
    suite->set(screensaverKey, DefaultsValue(R"({"followsWallpaper":false})"));
    auto undecodable = makeStore();
    EXPECT_EQ(undecodable->wallpaper(), WallpaperSettings::defaultValue());
    EXPECT_EQ(undecodable->screensaver(), ScreensaverSettings::defaultValue());

    scheduler->advance(Duration(5));
    // Advancing five seconds adds no write, so creating a store neither saves nor migrates
    // anything.
    EXPECT_EQ(suite->writes().size(), 4u);  // the four made by this test
    EXPECT_TRUE(center->posted().empty());
}

// Saves at t=0, 0.1 and 0.2 produce one write at 0.45, that is 0.25 after the last save: each save
// restarts the delay, so nothing is written at 0.449.
TEST_F(SettingsStoreTest, SavesWithinTheDelayAreCoalescedIntoOneWriteAndOnePost)
{
    auto store = makeStore();
    store->setWallpaper(wallpaperPlaying("a"));
    scheduler->advance(Duration(0.1));
    store->setWallpaper(wallpaperPlaying("b"));
    scheduler->advance(Duration(0.1));
    store->setWallpaper(wallpaperPlaying("c"));
    scheduler->advance(Duration(0.249));
    EXPECT_TRUE(suite->writes().empty());

    scheduler->advance(Duration(0.001));
    EXPECT_EQ(suite->writes(), std::vector<std::string> {wallpaperKey});
    EXPECT_EQ(storedWallpaper(), wallpaperPlaying("c"));
    EXPECT_EQ(posts(*center), 1u);

    // The store hears its own post, reads back what it wrote and writes nothing more.
    int observed = 0;
    // The check that follows shows the store hears its own post, but the reloaded value equals the
    // current one, so observers stay silent and nothing is written or posted again.
    Subscription subscription = store->observeWallpaper([&](const WallpaperSettings&) { ++observed; });
    scheduler->advance(Duration(5));
    EXPECT_EQ(observed, 0);
    EXPECT_EQ(suite->writes().size(), 1u);
    EXPECT_EQ(posts(*center), 1u);
}

// The delay is taken when a save is scheduled: setting it to 0.1 afterwards leaves the waiting
// wallpaper save at 1s, and only the next save uses 0.1.
TEST_F(SettingsStoreTest, EachStoreHasItsOwnSaveDelayAndAWaitingSaveKeepsItsOwn)
{
    auto store = makeStore();
    EXPECT_EQ(store->saveDelay, Duration(0.25));
    store->saveDelay = Duration(1);
    store->setWallpaper(wallpaperPlaying("a"));
    store->saveDelay = Duration(0.1);
    scheduler->advance(Duration(0.999));
    EXPECT_TRUE(suite->writes().empty());
    scheduler->advance(Duration(0.001));
    EXPECT_EQ(suite->writes().size(), 1u);

    store->setScreensaver(ScreensaverSettings {{}, false, {}, {}});
    scheduler->advance(Duration(0.1));
    EXPECT_EQ(suite->writes().size(), 2u);
}

TEST_F(SettingsStoreTest, ObserversHearRealChangesAndInPlaceChanges)
{
    auto store = makeStore();
    int wallpaperChanges = 0;
    int screensaverChanges = 0;
    Subscription wallpaperSubscription = store->observeWallpaper([&](const WallpaperSettings&) { ++wallpaperChanges; });
    Subscription screensaverSubscription = store->observeScreensaver([&](const ScreensaverSettings&) { ++screensaverChanges; });

    // Assigning an equal value tells no observer but still schedules a save.
    store->setWallpaper(WallpaperSettings::defaultValue());
    EXPECT_EQ(wallpaperChanges, 0);
    EXPECT_EQ(scheduler->pendingTimers(), 1u);  // an equal value is still saved

    store->modifyWallpaper([](WallpaperSettings& wallpaper) { wallpaper.speed = 1.0; });
    EXPECT_EQ(wallpaperChanges, 1);
    store->setScreensaver(ScreensaverSettings {{}, false, {}, {}});
    EXPECT_EQ(screensaverChanges, 1);
    EXPECT_EQ(wallpaperChanges, 1);
    // Two pending timers, one per key: the wallpaper's second save replaced its first timer.
    EXPECT_EQ(scheduler->pendingTimers(), 2u);
}

TEST_F(SettingsStoreTest, FlushWritesEachPendingKeyAndPostsForEach)
{
    auto store = makeStore();
    store->setWallpaper(wallpaperPlaying("prism"));
    store->modifyScreensaver([](ScreensaverSettings& screensaver) { screensaver.shaderID = "aurora"; });
    // Writes both keys at once and posts once per key.
    store->flush();
    EXPECT_EQ(suite->writes().size(), 2u);
    EXPECT_EQ(storedWallpaper(), wallpaperPlaying("prism"));
    EXPECT_EQ(storedScreensaver()->shaderID, "aurora");
    EXPECT_EQ(posts(*center), 2u);

    // The delayed saves were cancelled with the flush.
    store->flush();
    scheduler->advance(Duration(1));
    EXPECT_EQ(suite->writes().size(), 2u);
}

// Built without a center; such a store still saves but neither posts nor listens.
TEST_F(SettingsStoreTest, StoreNotFollowingOtherProcessesWritesButNeverPostsOrReloads)
{
    auto store = std::make_unique<SettingsStore>(suite, false, nullptr, *scheduler);
    EXPECT_FALSE(store->followsOtherProcesses());
    store->setWallpaper(wallpaperPlaying("prism"));
    scheduler->advance(Duration(1));
    EXPECT_EQ(storedWallpaper(), wallpaperPlaying("prism"));

    auto otherProcess = center->otherProcess();
    storeText(wallpaperKey, R"({"shaderID":"aurora"})");
    otherProcess->post(SettingsStore::notificationName());
    suite->editOutside(wallpaperKey, DefaultsValue(bytesOf(R"({"shaderID":"ripple"})")));
    scheduler->runUntilIdle();
    EXPECT_EQ(store->wallpaper().shaderID, "prism");
    EXPECT_TRUE(center->posted().empty());
    // No watch on the suite, so outside edits go unseen as well.
    EXPECT_EQ(suite->watchCount(), 0u);
}

// A reload triggered by another process's post calls onExternalChange once and tells observers of
// each key that changed. The values read are not saved or posted. The callback's own setWallpaper
// tells observers, yet the checks below show it leaves no pending save.
TEST_F(SettingsStoreTest, ReloadAppliesAnotherProcessesValuesWithoutSavingThem)
{
    auto store = makeStore();
    int externalChanges = 0;
    int wallpaperChanges = 0;
    int screensaverChanges = 0;
    store->onExternalChange = [&] {
        ++externalChanges;
        store->setWallpaper(wallpaperPlaying("set by the callback"));
    };
    Subscription wallpaperSubscription = store->observeWallpaper([&](const WallpaperSettings&) { ++wallpaperChanges; });
    Subscription screensaverSubscription = store->observeScreensaver([&](const ScreensaverSettings&) { ++screensaverChanges; });

    auto otherCenter = center->otherProcess();
    storeText(wallpaperKey, R"({"shaderID":"aurora","speed":1.5})");
    storeText(screensaverKey, R"({"followsWallpaper":false})");
    size_t writesBefore = suite->writes().size();
    otherCenter->post(SettingsStore::notificationName());
    scheduler->runUntilIdle();

    EXPECT_EQ(externalChanges, 1);
    EXPECT_EQ(screensaverChanges, 1);
    EXPECT_FALSE(store->screensaver().followsWallpaper);
    EXPECT_EQ(wallpaperChanges, 2);  // the reload and the callback's assignment
    EXPECT_EQ(scheduler->pendingTimers(), 0u);
    scheduler->advance(Duration(1));
    EXPECT_EQ(suite->writes().size(), writesBefore);
    EXPECT_TRUE(center->posted().empty());

    // Nothing changed: nobody is told.
    store->setWallpaper(wallpaperPlaying("aurora", 1.5));
    store->flush();
    scheduler->runUntilIdle();
    // Values in memory and in the suite now agree, so this reload must find nothing to tell.
    externalChanges = wallpaperChanges = screensaverChanges = 0;
    store->reload();
    EXPECT_EQ(externalChanges, 0);
    EXPECT_EQ(wallpaperChanges, 0);
    EXPECT_EQ(screensaverChanges, 0);
}

// For each key whose stored value is missing, undecodable or not data, a reload keeps the current
// value and does not count as an external change.
TEST_F(SettingsStoreTest, ReloadKeepsCurrentValuesWhenAStoredValueIsMissingOrBad)
{
    struct Case {
        const char* name;
        std::function<void(FakeDefaultsSuite&)> change;
    };
    const Case cases[] = {
        {"screen saver key removed", [](FakeDefaultsSuite& suite) { suite.remove(screensaverKey); }},
        {"wallpaper holding an array", [](FakeDefaultsSuite& suite) { suite.set(wallpaperKey, DefaultsValue(bytesOf("[]"))); }},
        {"wallpaper holding malformed JSON", [](FakeDefaultsSuite& suite) { suite.set(wallpaperKey, DefaultsValue(bytesOf("{\"speed\":"))); }},
        {"values that are not data",
            [](FakeDefaultsSuite& suite) {
                suite.set(wallpaperKey, DefaultsValue("{}"));
                suite.set(screensaverKey, DefaultsValue(5));
            }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Replaced before makeStore, because makeStore passes the fixture's suite to the store.
        suite = std::make_shared<FakeDefaultsSuite>();
        storeText(wallpaperKey, R"({"shaderID":"prism"})");
        storeText(screensaverKey, R"({"shaderID":"aurora","followsWallpaper":false})");
        auto store = makeStore();
        int externalChanges = 0;
        store->onExternalChange = [&] { ++externalChanges; };
        test.change(*suite);
        store->reload();
        EXPECT_EQ(store->wallpaper().shaderID, "prism");
        EXPECT_EQ(store->screensaver().shaderID, "aurora");
        EXPECT_EQ(externalChanges, 0);
    }
}

// A suite that holds under some keys what it cannot read as any value, as a file edited by hand may.
class SuiteWithUnreadableKeys final : public DefaultsSuite {
public:
    std::optional<DefaultsValue> object(std::string_view key) const override { return inner.object(key); }
    void set(std::string_view key, DefaultsValue value) override { inner.set(key, std::move(value)); }
    void remove(std::string_view key) override { inner.remove(key); }
    void removePersistentDomain(std::string_view name) override { inner.removePersistentDomain(name); }
    // Returns the reason recorded in why for the key, or nullopt when there is none; the store
    // logs that reason as the cause.
    std::optional<std::string> unreadable(std::string_view key) const override
    {
        auto found = why.find(std::string(key));
        return found == why.end() ? std::nullopt : std::optional(found->second);
    }

    FakeDefaultsSuite inner;
    std::map<std::string, std::string> why;
};

// Each unreadable stored value is logged once at notice level together with its reason. Repeated
// reloads of the same bad value log nothing more, but once a readable value has been seen, the
// same fault logs again.
TEST_F(SettingsStoreTest, AStoredValueThatCannotBeReadIsToldOncePerValueWithWhy)
{
    struct Case {
        const char* name;
        const char* key;
        std::function<void(SuiteWithUnreadableKeys&)> spoil;
        std::string told;
    };
    const Case cases[] = {
        {"settings that are not an object", wallpaperKey, [](SuiteWithUnreadableKeys& suite) { suite.set(wallpaperKey, DefaultsValue(bytesOf("[]"))); },
            "the stored \"wallpaper.v1\" could not be read and is not used: Expected the wallpaper settings to be an object"},
        {"a value that is not data", screensaverKey, [](SuiteWithUnreadableKeys& suite) { suite.set(screensaverKey, DefaultsValue(5)); },
            "the stored \"screensaver.v1\" could not be read and is not used: it holds another kind of value, not settings data"},
        {"a value the suite cannot read", wallpaperKey,
            [](SuiteWithUnreadableKeys& suite) {
                suite.remove(wallpaperKey);
                suite.why[wallpaperKey] = "expected {\"json\": {...}}";
            },
            "the stored \"wallpaper.v1\" could not be read and is not used: expected {\"json\": {...}}"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        LogStore::shared().clear();
        // Counts only exact matches at notice level, so other log lines cannot affect the count.
        auto told = [&] {
            auto entries = LogStore::shared().entries();
            return std::count_if(entries.begin(), entries.end(), [&](const LogEntry& entry) { return entry.message == test.told && entry.level == LogLevel::notice; });
        };
        auto spoiled = std::make_shared<SuiteWithUnreadableKeys>();
        test.spoil(*spoiled);
        auto store = std::make_unique<SettingsStore>(spoiled, true, center, *scheduler);
        EXPECT_EQ(store->wallpaper(), WallpaperSettings::defaultValue());
        EXPECT_EQ(told(), 1);
        store->reload();
        store->reload();
        EXPECT_EQ(told(), 1) << "the same stored value is told once";

        // Once it reads again, the same mistake made anew is told anew.
        spoiled->why.clear();
        spoiled->set(test.key, DefaultsValue(bytesOf("{}")));
        store->reload();
        test.spoil(*spoiled);
        store->reload();
        EXPECT_EQ(told(), 2);
    }
}

// Mistakes inside a decodable value are logged per key and path. The first load logs three, in the
// order wallpaper, then screensaver's clock.size, then speed. Repeated reloads log nothing new.
// The first extra reload adds only speed. Changing "true" to "yes" then logs isEnabledYes, and
// speed, still 5, is not logged again. Mending isEnabled and breaking it again makes a sixth
// notice.
TEST_F(SettingsStoreTest, AValueOfTheWrongTypeOrOutOfRangeIsToldOnceWhileItStays)
{
    auto notices = [] {
        std::vector<std::string> messages;
        for (const LogEntry& entry : LogStore::shared().entries())
            if (entry.level == LogLevel::notice && entry.category == "Settings")
                messages.push_back(entry.message);
        return messages;
    };
    const std::string isEnabledTrue = R"(in the stored "wallpaper.v1", "isEnabled" is the string "true", not true or false; using false instead)";
    const std::string speed = R"(in the stored "wallpaper.v1", "speed" is the number 5, not a number from 0.1 to 2; using 2 instead)";
    const std::string isEnabledYes = R"(in the stored "wallpaper.v1", "isEnabled" is the string "yes", not true or false; using false instead)";
    const std::string clockSize = R"(in the stored "screensaver.v1", "clock.size" is the number 12, not a number from 60 to 320; using 60 instead)";
    const std::string ownSpeed = R"(in the stored "screensaver.v1", "speed" is the string "fast", not a number from 0.1 to 2; leaving it unset)";
    LogStore::shared().clear();
    storeText(wallpaperKey, R"({"isEnabled":"true"})");
    storeText(screensaverKey, R"({"clock":{"size":12},"speed":"fast"})");
    auto store = makeStore();
    EXPECT_EQ(notices(), (std::vector {isEnabledTrue, clockSize, ownSpeed}));

    store->reload();
    store->reload();
    EXPECT_EQ(notices().size(), 3u) << "the same mistakes again are no news";

    // Only the new mistake is told; one that changed is told as it is now.
    storeText(wallpaperKey, R"({"isEnabled":"true","speed":5})");
    store->reload();
    storeText(wallpaperKey, R"({"isEnabled":"yes","speed":5})");
    store->reload();
    EXPECT_EQ(notices(), (std::vector {isEnabledTrue, clockSize, ownSpeed, speed, isEnabledYes}));

    // Mended, then made again: news again.
    storeText(wallpaperKey, R"({"isEnabled":true})");
    store->reload();
    storeText(wallpaperKey, R"({"isEnabled":"true"})");
    store->reload();
    EXPECT_EQ(notices().back(), isEnabledTrue);
    EXPECT_EQ(notices().size(), 6u);
}

// Local has a save waiting when remote writes "remote" and posts. The local store keeps its
// pending value, then writes "local" and posts once. Remote reloads from that post and ends up
// with "local".
TEST_F(SettingsStoreTest, PendingLocalValueWinsOverAnotherProcessesWrite)
{
    auto local = makeStore();
    auto remoteCenter = center->otherProcess();
    // Assumed to share the same storage as the fixture's suite, since storedWallpaper reads the
    // local store's final write from it.
    auto remote = std::make_unique<SettingsStore>(suite->otherProcess(), true, remoteCenter, *scheduler);

    local->setWallpaper(wallpaperPlaying("local"));
    remote->setWallpaper(wallpaperPlaying("remote"));
    remote->flush();  // written and announced while the local save still waits
    scheduler->runUntilIdle();

    EXPECT_EQ(storedWallpaper(), wallpaperPlaying("local"));
    EXPECT_EQ(local->wallpaper().shaderID, "local");
    EXPECT_EQ(remote->wallpaper().shaderID, "local");
    EXPECT_EQ(posts(*center), 1u);
    EXPECT_EQ(posts(*remoteCenter), 1u);
}

// Releasing the store writes each pending key and posts for each. It removes its notification
// observer and its suite watch, and its cancelled timers write nothing later.
TEST_F(SettingsStoreTest, ReleasedStoreWritesItsUnsavedValuesAndStopsListening)
{
    auto store = makeStore();
    store->setWallpaper(wallpaperPlaying("prism"));
    store->modifyScreensaver([](ScreensaverSettings& screensaver) { screensaver.speed = 0.5; });
    store.reset();
    EXPECT_EQ(storedWallpaper(), wallpaperPlaying("prism"));
    EXPECT_EQ(storedScreensaver()->speed, 0.5);
    EXPECT_EQ(posts(*center), 2u);
    EXPECT_EQ(center->observerCount(SettingsStore::notificationName()), 0u);
    EXPECT_EQ(suite->watchCount(), 0u);

    scheduler->advance(Duration(1));
    EXPECT_EQ(suite->writes().size(), 2u);
}

// A person edits the suite in a text editor, or a program writes it and announces nothing.
TEST_F(SettingsStoreTest, AnEditNoOneAnnouncedIsAppliedLikeAnAnnouncedOneAndAnnounced)
{
    auto store = makeStore();
    int wallpaperChanges = 0;
    int externalChanges = 0;
    Subscription observation = store->observeWallpaper([&](const WallpaperSettings&) { ++wallpaperChanges; });
    store->onExternalChange = [&] { ++externalChanges; };
    const std::string turnedOn = R"({"isEnabled":true,"shaderID":"aurora-veil"})";

    struct Step {
        const char* name;
        std::string stored;
        bool isEnabled;
        int changes;  // observed so far
        size_t posts;  // so far
    };
    // An unchanged save, half-written JSON and a non-object are each ignored, so isEnabled stays
    // true. A real change is applied, tells observers and onExternalChange, and is posted so other
    // processes reload too.
    const Step steps[] = {
        {"turned on", turnedOn, true, 1, 1},
        {"saved again unchanged", turnedOn, true, 1, 1},
        {"half written", R"({"isEnabled":false,"shad)", true, 1, 1},
        {"not an object", "[]", true, 1, 1},
        {"turned off", R"({"isEnabled":false})", false, 2, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Changes storage without a notification, as an editor would; only the store's watch on
        // the suite can see it.
        suite->editOutside(wallpaperKey, DefaultsValue(bytesOf(step.stored)));
        scheduler->runUntilIdle();
        EXPECT_EQ(store->wallpaper().isEnabled, step.isEnabled);
        EXPECT_EQ(wallpaperChanges, step.changes);
        EXPECT_EQ(externalChanges, step.changes);
        EXPECT_EQ(posts(*center), step.posts);
    }
    scheduler->advance(Duration(1));
    // Values read from outside are never written back.
    EXPECT_TRUE(suite->writes().empty()) << "what was read is not written back";
}

// When the suite refuses the write, the new value stays in memory and observers hear it once.
// Nothing is posted and storage keeps "old". Neither the timer nor flush nor reload gives up the
// pending value, and exactly one Settings entry is logged.
TEST_F(SettingsStoreTest, AWriteTheSuiteRefusesStaysPendingUnannouncedAndIsRetried)
{
    storeText(wallpaperKey, R"({"shaderID":"old"})");
    auto store = makeStore();
    int observed = 0;
    Subscription subscription = store->observeWallpaper([&](const WallpaperSettings&) { ++observed; });
    LogStore::shared().clear();
    suite->failWrites(true);

    store->setWallpaper(wallpaperPlaying("edit"));
    scheduler->advance(Duration(1));
    store->flush();
    store->reload();
    EXPECT_EQ(store->wallpaper().shaderID, "edit");
    EXPECT_EQ(observed, 1);
    EXPECT_TRUE(center->posted().empty());
    EXPECT_EQ(storedWallpaper()->shaderID, "old");
    size_t logged = 0;
    for (const LogEntry& entry : LogStore::shared().entries())
        logged += entry.category == "Settings" ? 1 : 0;
    EXPECT_EQ(logged, 1u);

    // The next save of another key retries it too.
    suite->failWrites(false);
    // Saving the screensaver also writes the still pending wallpaper; each key posts once and
    // observers are not told again.
    store->modifyScreensaver([](ScreensaverSettings& screensaver) { screensaver.speed = 0.5; });
    scheduler->advance(Duration(1));
    EXPECT_EQ(storedWallpaper(), wallpaperPlaying("edit"));
    EXPECT_EQ(storedScreensaver()->speed, 0.5);
    EXPECT_EQ(posts(*center), 2u);
    EXPECT_EQ(store->wallpaper().shaderID, "edit");
    EXPECT_EQ(observed, 1);
}

// A NaN speed cannot be encoded: the save writes and posts nothing, memory keeps NaN and storage
// keeps "prism".
TEST_F(SettingsStoreTest, ValueThatCannotBeEncodedIsDroppedSilently)
{
    storeText(wallpaperKey, R"({"shaderID":"prism"})");
    auto store = makeStore();
    store->modifyWallpaper([](WallpaperSettings& wallpaper) { wallpaper.speed = std::numeric_limits<double>::quiet_NaN(); });
    scheduler->advance(Duration(1));
    EXPECT_EQ(suite->writes().size(), 1u);  // only the test's own
    EXPECT_TRUE(center->posted().empty());
    EXPECT_TRUE(std::isnan(store->wallpaper().speed));
    EXPECT_EQ(storedWallpaper()->shaderID, "prism");
}

// shared() builds a new store on every call. It uses the app group suite when one is available and
// the standard suite when the app group is refused.
TEST_F(SettingsStoreTest, SharedMakesANewStoreOnTheAppGroupSuiteOrTheStandardOne)
{
    auto userDefaults = std::make_shared<FakeUserDefaults>();
    userDefaults->suites[SettingsStore::appGroupID()] = suite;
    installUserDefaults(userDefaults);
    installDistributedNotificationCenter(center);

    auto first = SettingsStore::shared();
    auto second = SettingsStore::shared();
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->defaults(), suite);
    EXPECT_TRUE(first->followsOtherProcesses());

    userDefaults->refused.push_back(SettingsStore::appGroupID());
    auto fallback = SettingsStore::shared();
    EXPECT_EQ(fallback->defaults(), userDefaults->standardSuite);

    // Uninstalled so later tests do not pick up these fakes.
    installUserDefaults(nullptr);
    installDistributedNotificationCenter(nullptr);
}

// A library folder that exists but cannot be listed.
class UnreadableFolder final : public LibraryFolder {
public:
    UnreadableFolder() : LibraryFolder("/unreadable") {}
    // Reports the folder as existing but unreadable, with no entries.
    Listing list() const override { return {State::unreadable, {}}; }
};

// Unknown shaders fall back to sculpt-forms for the wallpaper, and an unknown preset falls back to
// its base shader. A screensaver's own unavailable shader is cleared. An unreadable folder keeps
// item ids, because their presence cannot be checked, but still resolves catalog shaders. A
// missing folder counts every item as gone.
TEST_F(SettingsStoreTest, ResolveUnavailableShaders)
{
    Catalog catalog;
    catalog.shaders = {{"sculpt-forms", "liquid", "Sculpture", {}, false}, {"prism", "light", "Prism", {{"dusk", "Dusk"}}, false}};
    testing::TemporaryFolder folder;
    Library listed(folder.path());
    MurelItem item;
    item.id = "abc";
    item.name = "Mine";
    item.shader.name = "Mine";
    item.shader.frag = "void main() {}";
    listed.add(item);
    Library unreadable(std::make_unique<UnreadableFolder>());
    Library missing(folder.path() / "nothing-here");

    struct Case {
        const char* name;
        const Library& library;
        std::string wallpaper;
        std::optional<std::string> screensaver;
        std::string expectedWallpaper;
        std::optional<std::string> expectedScreensaver;
    };
    const Case cases[] = {
        {"all resolve", listed, "prism/dusk", "item:abc", "prism/dusk", "item:abc"},
        {"unknown shader", listed, "ghost/dusk", std::nullopt, "sculpt-forms", std::nullopt},
        {"unknown preset", listed, "prism/dawn", "prism/dawn", "prism", std::nullopt},
        {"item gone", listed, "item:gone", "item:gone", "sculpt-forms", std::nullopt},
        {"folder missing", missing, "item:abc", "item:abc", "sculpt-forms", std::nullopt},
        {"folder unreadable keeps items", unreadable, "item:abc", "item:gone", "item:abc", "item:gone"},
        {"folder unreadable still resolves shaders", unreadable, "ghost", "ghost", "sculpt-forms", std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        suite = std::make_shared<FakeDefaultsSuite>();
        auto store = makeStore();
        store->modifyWallpaper([&](WallpaperSettings& wallpaper) { wallpaper.shaderID = test.wallpaper; });
        store->modifyScreensaver([&](ScreensaverSettings& screensaver) { screensaver.shaderID = test.screensaver; });
        store->flush();
        int wallpaperChanges = 0;
        int screensaverChanges = 0;
        Subscription wallpaperSubscription = store->observeWallpaper([&](const WallpaperSettings&) { ++wallpaperChanges; });
        Subscription screensaverSubscription = store->observeScreensaver([&](const ScreensaverSettings&) { ++screensaverChanges; });

        store->resolveUnavailableShaders(catalog, test.library);
        EXPECT_EQ(store->wallpaper().shaderID, test.expectedWallpaper);
        EXPECT_EQ(store->screensaver().shaderID, test.expectedScreensaver);
        // For "unknown preset", wallpaper goes from prism/dawn to prism and screensaver from
        // prism/dawn to unset, so each observer is told once and two saves are pending.
        bool wallpaperReplaced = test.expectedWallpaper != test.wallpaper;
        bool screensaverCleared = test.expectedScreensaver != test.screensaver;
        EXPECT_EQ(wallpaperChanges, wallpaperReplaced ? 1 : 0);
        EXPECT_EQ(screensaverChanges, screensaverCleared ? 1 : 0);
        EXPECT_EQ(scheduler->pendingTimers(), size_t(wallpaperReplaced) + size_t(screensaverCleared));
        // After the flush, storage holds exactly the resolved values.
        store->flush();
        EXPECT_EQ(storedWallpaper()->shaderID, test.expectedWallpaper);
        EXPECT_EQ(storedScreensaver()->shaderID, test.expectedScreensaver);
    }
}

}  // namespace
}  // namespace murel
