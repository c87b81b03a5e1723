/*
 * Runs the real GNOME desktop-pictures backend on GSettings' memory backend under a lock-screen
 * service and a wallpaper controller with fake windows, web views and a manual scheduler, and
 * checks that the user's three picture keys end exactly as scripted. Each Scenario sets the keys,
 * connects displays and launches an instance with the lock picture on; its Events, built by the
 * small helper functions, are played one by one by run(), which posts frames, changes keys,
 * damages files, stops or kills instances, or steps a second instance on its own scheduler
 * standing for another X server. After each scenario the fixture checks keys, frame files, the
 * data folder and the settings folder, then clears them for the next.
 */
#include "linux/wallpaper/GSettingsDesktopPictures.h"

#include "fakes/FakeDesktopWindow.h"
#include "fakes/FakePointer.h"
#include "fakes/FakeSystemEventSource.h"
#include "fakes/FakeWebView.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TemporaryFolder.h"
#include "linux/base/GSettingsSchemas.h"
#include "linux/base/JsonFileDefaultsSuite.h"
#include "support/Base64.h"
#include "wallpaper/LockScreenRecordFile.h"
#include "wallpaper/LockScreenWallpaper.h"
#include "wallpaper/WallpaperController.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <gio/gio.h>

#include <array>
#include <regex>
#include <fstream>
#include <sys/stat.h>
#include <cstdlib>
#include <chrono>
#include <thread>

namespace murel {
namespace {

namespace fs = std::filesystem;

// The three keys GNOME keeps for every display: the desktop picture, its dark variant and the
// lock screen's picture. Absent: the key is unset and reads as the schema's default.
using Keys = std::array<std::optional<std::string>, 3>;
// Indexes Keys, places() and placeOf, which all follow the order picture, dark, lock.
enum Key { picture, dark, lock };
// The value of a reset key; keys() reads such a key back as nullopt, not as the schema's default.
const std::optional<std::string> unset;

enum class Stop {
    // SIGTERM, SIGINT or SIGHUP: prepareForQuit, the settle delay, then the program ends.
    signal,
    // The X display went away: prepareForQuit, then the process exits at once.
    lostDisplay,
    // The lock-screen picture is switched off; the wallpaper plays on.
    lockPictureOff,
};

// What happens to the running wallpaper and to the user's settings during a scenario.
struct Event {
    // Fields other than kind matter only to the kinds whose helper sets them; the rest keep their
    // defaults.
    enum class Kind {
        frame,
        slowFrame,
        user,
        unplug,
        plug,
        stop,
        kill,
        killDuringWrite,
        start,
        settingsFile,
        recordFile,
        keptPicturesFile,
        earlier,
        linkDataFolder,
        framesShown,
        refuse,
        frameFiles,
        told,
        other,
    } kind;
    // Used by frame, slowFrame, unplug, plug and killDuringWrite.
    std::uint32_t display = 0;
    Key key = picture;
    // The new key value for user; nullopt resets the key.
    std::optional<std::string> value {};
    Stop stop = Stop::signal;
    bool lockPicture = false;
    // Text for settingsFile, recordFile, keptPicturesFile, earlier, other and told; it points at a
    // string literal and is not owned.
    const char* change = nullptr;
    // How many .png files frameFiles expects in the frames folder.
    size_t count = 0;
};
// Display's stage hands over a frame, written at once.
Event frame(std::uint32_t display) { return {.kind = Event::Kind::frame, .display = display}; }
// A frame whose write takes a while, on the service's own file queue.
Event slowFrame(std::uint32_t display) { return {.kind = Event::Kind::slowFrame, .display = display}; }
// The user (or another program) sets a key; unset resets it.
Event user(Key key, std::optional<std::string> value) { return {.kind = Event::Kind::user, .key = key, .value = std::move(value)}; }
// Removes the display from the connected list, or adds one laid out by display(), and lets a
// running controller see the change.
Event unplug(std::uint32_t display) { return {.kind = Event::Kind::unplug, .display = display}; }
Event plug(std::uint32_t display) { return {.kind = Event::Kind::plug, .display = display}; }
Event stopBy(Stop stop) { return {.kind = Event::Kind::stop, .stop = stop}; }
// SIGKILL: nothing of the program runs any more.
Event kill() { return {.kind = Event::Kind::kill}; }
// SIGKILL while display's frame is being written: its temporary file stays behind.
Event killDuringWrite(std::uint32_t display) { return {.kind = Event::Kind::killDuringWrite, .display = display}; }
// A new instance on the displays connected now, and its first apply.
Event start(bool lockPicture) { return {.kind = Event::Kind::start, .lockPicture = lockPicture}; }
// What happens to the settings file, or to the record of the user's pictures: "stray byte"
// appended, "named pipe" in its place, "mended" back to what it was.
Event settingsFile(const char* change) { return {.kind = Event::Kind::settingsFile, .change = change}; }
// The record file lies in the frames folder under LockScreenRecordFile::fileName.
Event recordFile(const char* change) { return {.kind = Event::Kind::recordFile, .change = change}; }
Event keptPicturesFile(const char* change) { return {.kind = Event::Kind::keptPicturesFile, .change = change}; }
// What an earlier version left when it was killed while its frame showed: the frame in the shared
// folder, every key naming it, and the user's pictures in its record, "lockScreen.pictures.v2" or
// "lockScreen.originals.v1" in the settings file, or "kept-desktop-pictures.json". The running
// instance ends first: that version ran instead.
Event earlier(const char* record) { return {.kind = Event::Kind::earlier, .change = record}; }
// Murel's data folder is moved to another disk and linked back, or made there and linked when
// there is none yet.
Event linkDataFolder() { return {.kind = Event::Kind::linkDataFolder}; }
// Every key still shows a frame, and the frame is there.
Event framesShown() { return {.kind = Event::Kind::framesShown}; }
// The key refuses every value from now on, as a locked key does.
Event refuse(Key key) { return {.kind = Event::Kind::refuse, .key = key}; }
// The wallpaper of a second X server of the same user, on the same keys: it "starts" (or "starts on
// the second screen" of this X server), has a frame "written" but not yet shown, "placed" in the
// keys with its pruning still to run, "shows" it, or "stops".
Event other(const char* step) { return {.kind = Event::Kind::other, .change = step}; }
// The frames folder holds count frames.
Event frameFiles(size_t count) { return {.kind = Event::Kind::frameFiles, .count = count}; }
// One line of the scenario's log, and only one, begins with words; "SETTINGS" and "KEPT" in them
// stand for the settings file and the kept-pictures file.
Event told(const char* words) { return {.kind = Event::Kind::told, .change = words}; }

// Every scenario starts with the lock picture on; after holds the keys once all events ran, the
// instance ended and any second instance stopped. Values pass through expand before being set or
// compared.
struct Scenario {
    const char* name;
    std::vector<std::uint32_t> displays;
    Keys before;
    std::vector<Event> events;
    Keys after;
};

// "PICS" in a value stands for the user's picture folder.
const std::string sea = "file://PICS/sea.png";
const std::string seaDark = "file://PICS/sea-dark.png";
const std::string lockPicture = "file://PICS/lock.png";
const std::string chosen = "file://PICS/new.png";
// The keys as most scenarios have them: each names a picture file that set() creates.
const Keys users {sea, seaDark, lockPicture};

// All scenarios run in order on one fixture; files are cleared between them, and setting every
// before value also replaces what the previous scenario left in the keys.
const Scenario scenarios[] = {
    {"one display, plain case", {1}, users, {frame(1), frame(1), stopBy(Stop::signal)}, users},
    {"case 1: a new desktop picture while the frame shows, then SIGTERM", {1}, users, {frame(1), user(picture, chosen), stopBy(Stop::signal)},
        {chosen, seaDark, lockPicture}},
    {"case 1: a new desktop picture while the frame shows, SIGKILL, a later start", {1}, users, {frame(1), user(picture, chosen), kill(), start(false)},
        {chosen, seaDark, lockPicture}},
    {"case 1: the same, and the later start shows frames again", {1}, users,
        {frame(1), user(picture, chosen), kill(), start(true), frame(1), stopBy(Stop::signal)}, {chosen, seaDark, lockPicture}},
    {"case 2: values that name no file", {1}, {"/usr/share/backgrounds/mine.png", "https://example.org/dark.png", "no uri at all"},
        {frame(1), stopBy(Stop::signal)}, {"/usr/share/backgrounds/mine.png", "https://example.org/dark.png", "no uri at all"}},
    {"case 2: a file URI whose file is missing", {1}, {"file://PICS/missing.png", "file://PICS/missing-dark.png", "file://PICS/missing.png"},
        {frame(1), stopBy(Stop::signal)}, {"file://PICS/missing.png", "file://PICS/missing-dark.png", "file://PICS/missing.png"}},
    {"case 3: two displays, the first unplugged before the stop", {1, 2}, users, {frame(1), frame(2), unplug(1), stopBy(Stop::signal)}, users},
    {"case 4: two displays and a choice in between", {1, 2}, users, {frame(1), user(picture, chosen), frame(2), stopBy(Stop::signal)},
        {chosen, seaDark, lockPicture}},
    {"case 5: a frame still being written at the quit", {1}, users, {frame(1), slowFrame(1), stopBy(Stop::signal)}, users},
    {"case 6: SIGKILL during a write, then a start with the picture off", {1}, users, {frame(1), killDuringWrite(1), start(false)}, users},
    {"empty URIs", {1}, {"", "", ""}, {frame(1), stopBy(Stop::signal)}, {"", "", ""}},
    {"unset keys", {1}, {unset, unset, unset}, {frame(1), frame(1), stopBy(Stop::signal)}, {unset, unset, unset}},
    {"spaces and non-ASCII", {1}, {"file://PICS/my%20sea%20%C3%A9t%C3%A9.png", "file://PICS/Été dark.png", "/home/user/Ферма lock.png"},
        {frame(1), stopBy(Stop::lostDisplay)}, {"file://PICS/my%20sea%20%C3%A9t%C3%A9.png", "file://PICS/Été dark.png", "/home/user/Ферма lock.png"}},
    {"the user changes the desktop picture alone", {1}, users, {frame(1), user(picture, chosen), frame(1), stopBy(Stop::lockPictureOff)},
        {chosen, seaDark, lockPicture}},
    {"the user changes the dark picture alone", {1}, users, {frame(1), user(dark, chosen), frame(1), stopBy(Stop::signal)}, {sea, chosen, lockPicture}},
    {"the user resets the lock picture alone", {1}, {sea, seaDark, "file://PICS/lock.png"}, {frame(1), user(lock, unset), frame(1), stopBy(Stop::lostDisplay)},
        {sea, seaDark, unset}},
    {"SIGKILL, then a start with the picture off", {1}, users, {frame(1), kill(), start(false)}, users},
    {"SIGKILL, then a start with the picture off on other displays", {1, 2}, users, {frame(1), kill(), unplug(1), plug(3), start(false)}, users},
    {"a display added while the frame shows", {1}, users, {frame(1), plug(2), frame(2), frame(1), unplug(1), frame(2), stopBy(Stop::lockPictureOff)}, users},
    {"a stray byte in the settings file", {1}, users, {frame(1), settingsFile("stray byte"), stopBy(Stop::signal)}, users},
    {"a stray byte in the settings file and a new picture before the next frame", {1}, users,
        {frame(1), settingsFile("stray byte"), user(picture, chosen), frame(1), stopBy(Stop::signal)}, {chosen, seaDark, lockPicture}},
    {"a named pipe for the settings file", {1}, users, {frame(1), settingsFile("named pipe"), frame(1), stopBy(Stop::lostDisplay)}, users},
    {"a record that cannot be read, then can", {1}, users,
        {frame(1), recordFile("stray byte"), stopBy(Stop::signal), framesShown(), recordFile("mended"), start(false)}, users},
    {"a picture of the user's in the frames folder", {1}, users, {frame(1), user(picture, "OURS/mine.png"), frame(1), stopBy(Stop::signal)},
        {"OURS/mine.png", seaDark, lockPicture}},
    {"two X servers: one stops while the other's frame is on its way", {1}, users,
        {frame(1), other("starts"), other("written"), stopBy(Stop::signal), other("shows"), framesShown(), other("stops")}, users},
    {"two X servers: one prunes while the other's frame is on its way", {1}, users,
        {frame(1), other("starts"), other("written"), frame(1), frame(1), other("shows"), framesShown(), other("stops"), stopBy(Stop::signal)}, users},
    {"two X servers: the other's frame shows at the stop", {1}, users,
        {other("starts"), frame(1), other("written"), other("shows"), stopBy(Stop::lockPictureOff), framesShown(), other("stops")}, users},
    {"two X servers: a new picture, then the other stops first", {1}, users,
        {frame(1), other("starts"), other("written"), other("shows"), user(dark, chosen), frame(1), other("stops"), framesShown(), stopBy(Stop::signal)},
        {sea, chosen, lockPicture}},
    {"two X servers: SIGKILL on one, the other puts the pictures back", {1}, users, {frame(1), kill(), other("starts"), other("stops")}, users},
    {"two X servers: SIGKILL during a write on one, the other stops", {1}, users,
        {frame(1), other("starts"), other("written"), other("shows"), frame(1), killDuringWrite(1), other("stops")}, users},
    {"a locked lock-screen key", {1}, users, {refuse(lock), frame(1), frame(1), frame(1), frameFiles(1), stopBy(Stop::signal)}, users},
    {"a record that is a named pipe, then a file again", {1}, users,
        {frame(1), recordFile("named pipe"), stopBy(Stop::lockPictureOff), framesShown(), recordFile("mended"), stopBy(Stop::signal), start(false)}, users},
    {"an earlier record in a settings file that does not read, the picture off", {1}, users,
        {earlier(LockScreenRecord::key), settingsFile("stray byte"), start(false), stopBy(Stop::signal), framesShown(),
            told("cannot put your own desktop pictures back until their record can be read: SETTINGS is not valid JSON ("), settingsFile("mended"),
            start(false)},
        users},
    {"an earlier record in a settings file that does not read, the picture on", {1}, users,
        {earlier(LockScreenRecord::key), settingsFile("stray byte"), start(true), frame(1), stopBy(Stop::signal), framesShown(), settingsFile("mended"),
            start(false)},
        users},
    {"the per-display record in a settings file that does not read", {1}, users,
        {earlier(PerDisplayPictures::key), settingsFile("stray byte"), start(false), framesShown(), settingsFile("mended"), start(false)}, {sea, sea, sea}},
    {"a kept-pictures file that does not read", {1}, users,
        {earlier("kept-desktop-pictures.json"), keptPicturesFile("stray byte"), start(true), frame(1), stopBy(Stop::signal), framesShown(),
            told("cannot put your own desktop pictures back until their record can be read: KEPT is damaged"), keptPicturesFile("mended"), start(false)},
        users},
    {"a data folder linked before the first frame", {1}, users, {linkDataFolder(), frame(1), frame(1), stopBy(Stop::signal)}, users},
    {"a data folder linked while a frame shows", {1}, users, {frame(1), linkDataFolder(), frame(1), stopBy(Stop::lockPictureOff)}, users},
    {"a data folder linked between SIGKILL and a start with the picture off", {1}, users, {frame(1), kill(), linkDataFolder(), start(false)}, users},
    {"two screens of one X server: the other's pruning comes after a frame of ours", {1}, users,
        {frame(1), other("starts on the second screen"), other("written"), other("placed"), frame(1), other("shows"), framesShown(), other("stops"),
            stopBy(Stop::signal)},
        users},
    {"an earlier record in the settings file, taken in by a restore", {1}, users, {earlier(LockScreenRecord::key), start(false)}, users},
    {"an earlier record in the settings file, taken in by a show", {1}, users,
        {earlier(LockScreenRecord::key), start(true), frame(1), stopBy(Stop::signal)}, users},
};

// The frame bytes posted by sendFrame and shown by the second instance; frameFiles counts frames
// by the .png extension alone.
const Bytes png {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0};

// The backend's names of the three keys, in Key order; refused holds these names, and
// leaveEarlierVersion stores the record under them.
const char* const placeOf[] = {Linux::GSettingsDesktopPictures::picturePlace, Linux::GSettingsDesktopPictures::darkPlace,
    Linux::GSettingsDesktopPictures::lockPlace};

// GNOME's keys, some of which refuse to be written, as keys locked down by a site do.
class LockedKeys final : public DesktopPictures {
public:
    // refused_ refers to the fixture's set, so a refuse event takes effect even on instances
    // launched before it; the set must outlive this object.
    explicit LockedKeys(const std::set<std::string>& refused, fs::path keptFile) : refused_(refused), keys_(std::move(keptFile)) {}

    std::vector<std::string> places() const override { return keys_.places(); }
    std::vector<std::string> placesFor(std::uint32_t id) const override { return keys_.placesFor(id); }
    std::optional<std::string> value(const std::string& place) const override { return keys_.value(place); }
    // A refused place throws as an unwritable key would; every other write, resets included,
    // reaches the real backend.
    void setValue(const std::string& place, const std::optional<std::string>& value) override
    {
        if (refused_.contains(place))
            throw std::runtime_error("the desktop picture setting " + place + " is not writable");
        keys_.setValue(place, value);
    }
    std::string valueNaming(const fs::path& file) const override { return keys_.valueNaming(file); }
    std::optional<fs::path> fileNamedBy(const std::string& value) const override { return keys_.fileNamedBy(value); }
    std::map<std::string, std::optional<std::string>> earlierRecord() const override { return keys_.earlierRecord(); }
    void forgetEarlierRecord() override { keys_.forgetEarlierRecord(); }

private:
    const std::set<std::string>& refused_;
    Linux::GSettingsDesktopPictures keys_;
};

// The real GNOME backend on GSettings' memory backend, under the lock-screen service and the
// wallpaper controller of one program instance after another.
class DesktopPictureScenarios : public ::testing::Test {
protected:
    // The memory backend must be chosen before the first g_settings_new so no real user setting is
    // touched; without both schemas the test is skipped. The fake window factory and pointer must
    // be installed before any controller is made.
    void SetUp() override
    {
        setenv("GSETTINGS_BACKEND", "memory", 1);
        if (!Linux::isSchemaInstalled(Linux::GSettingsDesktopPictures::backgroundSchema) || !Linux::isSchemaInstalled(Linux::GSettingsDesktopPictures::screensaverSchema))
            GTEST_SKIP() << "gsettings-desktop-schemas is not installed";
        background = g_settings_new(Linux::GSettingsDesktopPictures::backgroundSchema);
        screensaver = g_settings_new(Linux::GSettingsDesktopPictures::screensaverSchema);
        fs::create_directories(settingsFolder);
        installDesktopWindowFactory(windows);
        installPointer(pointer);
    }
    // TearDown also runs after a skip, so each GSettings pointer is checked first; the instance
    // ends before the fakes are removed, and every key is reset so later tests start from schema
    // defaults.
    void TearDown() override
    {
        end();
        installDesktopWindowFactory(nullptr);
        installPointer(nullptr);
        for (auto [settings, key] : places()) {
            if (settings)
                g_settings_reset(settings, key);
        }
        for (GSettings* settings : {background, screensaver})
            if (settings)
                g_object_unref(settings);
    }

    // Maps each Key to its settings object and key name: the two background keys, then the
    // screensaver's picture-uri.
    std::array<std::pair<GSettings*, const char*>, 3> places() const
    {
        return {std::pair {background, "picture-uri"}, {background, "picture-uri-dark"}, {screensaver, "picture-uri"}};
    }
    std::string expand(const std::string& value) const
    {
        std::string result = value;
        if (auto at = result.find("PICS"); at != std::string::npos)
            result.replace(at, 4, pictures.string());
        if (auto at = result.find("FRAME"); at != std::string::npos)
            result.replace(at, 5, frameURIs + "1-0000ABCD.png");
        if (auto at = result.find("OURS/"); at != std::string::npos)
            result.replace(at, 5, frameURIs);
        return result;
    }
    // A nullopt value resets the key to the schema's default.
    void set(Key key, const std::optional<std::string>& value)
    {
        auto [settings, name] = places()[key];
        if (!value) {
            g_settings_reset(settings, name);
            return;
        }
        std::string expanded = expand(*value);
        // The user's pictures exist unless the row says they are missing.
        if (gchar* file = g_filename_from_uri(expanded.c_str(), nullptr, nullptr)) {
            // Values that are not file URIs, such as plain paths, https links or the empty string,
            // give no file name and no file is written; a file that is written must lie inside
            // folder, since its path is taken relative to it.
            if (std::string(file).find("missing") == std::string::npos)
                folder.write(fs::relative(file, folder.path()), "picture");
            g_free(file);
        }
        g_settings_set_string(settings, name, expanded.c_str());
    }
    // g_settings_get_user_value gives null for a key with no user value, so a reset key reads as
    // nullopt while a key set to "" reads as "".
    Keys keys() const
    {
        Keys result;
        for (size_t index = 0; index < 3; ++index) {
            auto [settings, name] = places()[index];
            if (GVariant* value = g_settings_get_user_value(settings, name)) {
                result[index] = g_variant_get_string(value, nullptr);
                g_variant_unref(value);
            }
        }
        return result;
    }
    // Expands each value that is set; unset ones stay nullopt so they compare with reset keys.
    Keys expanded(const Keys& values) const
    {
        Keys result;
        for (size_t index = 0; index < 3; ++index)
            if (values[index])
                result[index] = expand(*values[index]);
        return result;
    }

    // One instance of the program: its lock-screen service and controller, enabled.
    void launch(bool lockPicture)
    {
        lockScreen = std::make_shared<LockScreenWallpaper>(frames, defaults, std::make_shared<LockedKeys>(refused, keptFile), *scheduler,
            LockScreenWallpaper::sessionFolderName(":0"));
        // The service's own queue is captured before it is replaced. Normally work runs inline, so
        // a frame's file is written before sendFrame returns; under slowWrites it goes to that
        // queue after a 50 ms sleep, so it can still be running when the program quits.
        lockScreen->runInBackground = [this, queue = lockScreen->runInBackground](std::function<void()> work) {
            if (slowWrites)
                queue([work = std::move(work)] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    work();
                });
            else
                work();
        };
        // The stage folder lies in the temporary folder, and every selection is turned into a play
        // command with the given transition.
        controller = std::make_unique<WallpaperController>(
            folder.path() / "stage", monitor, [](const std::string&) { return false; },
            [](const std::string& selection, std::optional<std::int64_t> transition) { return StageCommand::play(selection, std::nullopt, transition); },
            lockScreen, std::nullopt, *scheduler);
        // Displays come from the fixture's list, and display changes from displaysChanged, which
        // connect() fires.
        controller->currentDisplays = [this] { return displays; };
        controller->observeDisplays = [this](std::function<void()> handler) { return displaysChanged.subscribe(std::move(handler)); };
        // Coverage always reads as empty.
        controller->readCoverage = [] { return std::map<std::uint32_t, double> {}; };
        WallpaperSettings settings;
        settings.isEnabled = true;
        settings.pauseWhenCovered = false;
        settings.showOnLockScreen = lockPicture;
        controller->apply(settings);
        readyPages();
    }
    // The first drain lets the controller create its windows; each page then gets one "ready"
    // message, readyViews keeping a page from being told twice, and the second drain runs what
    // ready started.
    void readyPages()
    {
        scheduler->runUntilIdle();
        for (auto& [id, entry] : controller->displays()) {
            auto& page = view(id);
            if (readyViews.insert(&page).second)
                page.postMessage(nlohmann::json {{"type", "ready"}});
        }
        scheduler->runUntilIdle();
    }
    // Valid only with the fake window factory and web engine installed, and only for a display the
    // controller has now: at() throws for any other.
    testing::FakeWebView& view(std::uint32_t id)
    {
        auto& window = static_cast<testing::FakeDesktopWindow&>(controller->displays().at(id)->window());
        return *static_cast<testing::FakeWebView*>(window.content->handle);
    }
    // Before any launch only the list changes; afterwards the controller is told and its new pages
    // are readied.
    void connect(std::vector<DisplayInfo> now)
    {
        displays = std::move(now);
        if (controller) {
            displaysChanged.notify();
            readyPages();
        }
    }
    // Posts the frame as a lockPicture message carrying a base64 PNG data URL, then runs whatever
    // the scheduler holds.
    void sendFrame(std::uint32_t id)
    {
        std::string data(reinterpret_cast<const char*>(png.data()), png.size());
        view(id).postMessage(nlohmann::json {{"type", "lockPicture"}, {"data", "data:image/png;base64," + Base64::encode(data)}});
        scheduler->runUntilIdle();
    }
    // The instance ends without running anything more of its own.
    void end()
    {
        controller.reset();
        lockScreen.reset();
        readyViews.clear();
    }
    void run(const Event& event)
    {
        using Kind = Event::Kind;
        switch (event.kind) {
        // A frame from any display but displays.front() must leave the keys unchanged; the first
        // display's frame must put a frame URI into every key that is not refused.
        case Kind::frame: {
            // Only the first display's frame is shown; it covers every key.
            Keys before = keys();
            sendFrame(event.display);
            if (event.display != displays.front().id) {
                EXPECT_EQ(keys(), before) << "display " << event.display << " is not the first";
                return;
            }
            Keys now = keys();
            for (size_t index = 0; index < 3; ++index) {
                if (!refused.contains(placeOf[index])) {
                    EXPECT_TRUE(now[index] && now[index]->starts_with(frameURIs)) << now[index].value_or("(unset)");
                }
            }
            return;
        }
        case Kind::slowFrame:
            // slowWrites is set only around this frame, so only its write is delayed on the
            // service's queue.
            slowWrites = true;
            sendFrame(event.display);
            slowWrites = false;
            return;
        case Kind::user:
            return set(event.key, event.value);
        case Kind::unplug: {
            auto now = displays;
            std::erase_if(now, [&](const DisplayInfo& info) { return info.id == event.display; });
            return connect(now);
        }
        case Kind::plug: {
            auto now = displays;
            now.push_back(display(event.display));
            return connect(now);
        }
        case Kind::stop:
            switch (event.stop) {
            // prepareForQuit may give a settle delay; the scheduler is advanced by it before stop
            // and end.
            case Stop::signal:
                if (auto settle = controller->prepareForQuit())
                    scheduler->advance(*settle);
                controller->stop();
                return end();
            case Stop::lostDisplay:
                // Calls prepareForQuit, then ends at once: no settle wait and no stop.
                controller->prepareForQuit();
                return end();
            case Stop::lockPictureOff: {
                // Keeps the other settings, turns the lock picture off and lets 5 s of scheduler
                // time pass; the instance stays running for later events.
                WallpaperSettings settings = controller->settings();
                settings.showOnLockScreen = false;
                controller->apply(settings);
                scheduler->advance(Duration(5));
                return;
            }
            }
            return;
        case Kind::killDuringWrite:
            // Leaves a half-written hidden temporary file for this display in the display:0
            // session folder, then ends the instance as under SIGKILL.
            folder.write(fs::relative(frames / "display:0" / ("." + std::to_string(event.display) + "-0BADF00D.png.tmp"), folder.path()), "half a frame");
            return end();
        case Kind::kill:
            return end();
        case Kind::start:
            return launch(event.lockPicture);
        case Kind::settingsFile:
            // Damages or mends the JSON defaults file in the settings folder.
            return change(defaults->file(), event.change);
        case Kind::recordFile:
            return change(frames / LockScreenRecordFile::fileName, event.change);
        case Kind::keptPicturesFile:
            return change(keptFile, event.change);
        case Kind::earlier:
            // The running instance ends first, since the earlier version is to have run in its
            // place.
            end();
            return leaveEarlierVersion(event.change);
        case Kind::linkDataFolder:
            return linkDataFolderElsewhere();
        case Kind::other:
            return runOther(event.change);
        case Kind::refuse:
            refused.insert(placeOf[event.key]);
            return;
        case Kind::frameFiles: {
            size_t count = 0;
            std::error_code error;
            // Counts .png files at any depth; the error_code overload makes a missing frames
            // folder count as zero rather than throw.
            for (const auto& entry : fs::recursive_directory_iterator(frames, error))
                count += entry.path().extension() == ".png";
            EXPECT_EQ(count, event.count);
            return;
        }
        case Kind::told: {
            // SETTINGS and KEPT are each replaced once by the real path before log messages are
            // matched by their start.
            std::string words = event.change;
            if (auto at = words.find("SETTINGS"); at != std::string::npos)
                words.replace(at, 8, defaults->file().string());
            if (auto at = words.find("KEPT"); at != std::string::npos)
                words.replace(at, 4, keptFile.string());
            auto entries = LogStore::shared().entries();
            // Exactly one entry, so the message is neither missing nor repeated; the log is
            // cleared at the start of each scenario.
            EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [&](const LogEntry& entry) { return entry.message.starts_with(words); }), 1) << words;
            return;
        }
        case Kind::framesShown:
            // Every key, an unset one included, must name a frame URI whose file exists now.
            for (const auto& value : keys()) {
                EXPECT_TRUE(value && value->starts_with(frameURIs)) << value.value_or("(unset)");
                gchar* file = value ? g_filename_from_uri(value->c_str(), nullptr, nullptr) : nullptr;
                EXPECT_TRUE(file && fs::exists(file)) << value.value_or("(unset)");
                g_free(file);
            }
            return;
        }
    }
    // The second instance shares frames and defaults but has its own scheduler and keeps its
    // background work in otherWork, so its steps can be run apart: the write, the placing on its
    // main loop, then the pruning on its file queue.
    void runOther(std::string_view step)
    {
        auto runAll = [this] {
            // Work can post to the scheduler and posts can queue work, so both are drained until
            // neither holds anything.
            while (!otherWork.empty() || otherScheduler.pendingPosts() > 0) {
                for (auto& work : std::exchange(otherWork, {}))
                    work();
                otherScheduler.runUntilIdle();
            }
        };
        if (step.starts_with("starts")) {
            // ":0.1" is a second screen of this X server and ":1" another X server; the name
            // chooses its session folder.
            std::string displayName = step == "starts on the second screen" ? ":0.1" : ":1";
            otherWallpaper = std::make_shared<LockScreenWallpaper>(frames, defaults, std::make_shared<LockedKeys>(refused, keptFile), otherScheduler,
                LockScreenWallpaper::sessionFolderName(displayName));
            otherWallpaper->runInBackground = [this](std::function<void()> work) { otherWork.push_back(std::move(work)); };
        } else if (step == "written") {
            otherWallpaper->show(png, 1);
            // The write alone: placing it waits on the other program's main loop.
            for (auto& work : std::exchange(otherWork, {}))
                work();
        } else if (step == "placed") {
            // Its main loop sets the keys; the pruning that follows waits on its file queue.
            otherScheduler.runUntilIdle();
        } else if (step == "shows") {
            runAll();
        } else {
            // Any other step means it stops: pending work finishes, then restore runs and the
            // instance is dropped.
            runAll();
            otherWallpaper->restore();
            otherWallpaper.reset();
        }
    }
    // Writes the frame an earlier version showed, stores the current keys in the chosen record
    // form, then points all three keys at that frame. keys() is read before the keys change, so
    // the record holds the user's values; the kept-file form expects all three keys to be set.
    void leaveEarlierVersion(std::string_view record)
    {
        const std::string frame = "FRAME";
        folder.write(fs::relative(frames / "1-0000ABCD.png", folder.path()), "an earlier version's frame");
        if (record == LockScreenRecord::key) {
            LockScreenRecord values;
            for (size_t index = 0; index < 3; ++index)
                values.values.emplace(placeOf[index], keys()[index]);
            defaults->set(LockScreenRecord::key, values.encoded());
        } else if (record == PerDisplayPictures::key) {
            // This form keeps only display 1's picture, so a restore from it gives sea.png for all
            // three keys.
            defaults->set(PerDisplayPictures::key, DefaultsValue::Dictionary {{"1", expand("PICS/sea.png")}});
        } else {
            nlohmann::json kept {{"picture", *keys()[picture]}, {"written", expand(frame)}, {"dark", *keys()[dark]}, {"lock", *keys()[lock]}};
            folder.write(fs::relative(keptFile, folder.path()), kept.dump());
        }
        for (size_t index = 0; index < 3; ++index)
            set(Key(index), frame);
    }
    // Moves the data folder, the parent of frames, into "other disk" inside the temporary folder,
    // or makes it there when absent, and puts a directory symlink at the old place, so later paths
    // pass through the link.
    void linkDataFolderElsewhere()
    {
        const fs::path data = frames.parent_path();
        const fs::path elsewhere = folder.path() / "other disk" / "murel";
        fs::create_directories(elsewhere.parent_path());
        if (fs::exists(data))
            fs::rename(data, elsewhere);
        else
            fs::create_directory(elsewhere);
        fs::create_directory_symlink(elsewhere, data);
    }
    // settingsDamaged follows only the defaults file: true after "stray byte" or "named pipe",
    // false after "mended".
    void change(const fs::path& file, std::string_view how)
    {
        if (file == defaults->file())
            settingsDamaged = how != "mended";
        if (how == "stray byte") {
            std::ifstream in(file);
            // The content is kept for mending; a file that cannot be opened counts as "{}\n", so a
            // missing file becomes "{}\n!".
            std::string text = in ? std::string(std::istreambuf_iterator<char>(in), {}) : "{}\n";
            saved[file] = text;
            std::ofstream(file, std::ios::trunc) << text << "!";
        } else if (how == "named pipe") {
            std::ifstream in(file);
            saved[file] = std::string(std::istreambuf_iterator<char>(in), {});
            fs::create_directories(file.parent_path());
            fs::remove(file);
            // After its content is kept, the file is replaced by a FIFO with mode 0600.
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        } else {
            // Mending needs an earlier damage of the same file, since saved.at throws otherwise.
            fs::remove(file);
            std::ofstream(file) << saved.at(file);
        }
    }
    // Displays sit side by side: id 1 at x 0, id 2 at x 1920, each 1920 by 1080.
    static DisplayInfo display(std::uint32_t id) { return {id, {double(id - 1) * 1920, 0, 1920, 1080}, 60}; }

    // The data folder's name has a space and a letter beyond ASCII, as a user's may.
    testing::TemporaryFolder folder;
    // Members are built in declaration order: every path below needs folder, monitor needs
    // scheduler, and defaults needs settingsFolder.
    fs::path pictures = folder.path() / "Pictures";
    fs::path frames = folder.path() / "data home é" / "murel" / "LockScreen";
    fs::path keptFile = folder.path() / "data home é" / "murel" / "kept-desktop-pictures.json";
    // Percent-encodes the folder name for URIs: "data home é" is 12 bytes in UTF-8, 10 for the
    // ASCII part and 2 for é, and becomes "data%20home%20%C3%A9".
    const std::string frameURIs = "file://" + frames.string().replace(frames.string().find("data home é"), 12, "data%20home%20%C3%A9") + "/";
    GSettings* background = nullptr;
    GSettings* screensaver = nullptr;
    testing::ScopedManualScheduler scheduler;
    testing::ScopedFakeWebEngine engine;
    std::shared_ptr<testing::FakeDesktopWindowFactory> windows = std::make_shared<testing::FakeDesktopWindowFactory>();
    std::shared_ptr<testing::FakePointer> pointer = std::make_shared<testing::FakePointer>();
    std::shared_ptr<testing::FakeSystemEventSource> source = std::make_shared<testing::FakeSystemEventSource>();
    // Every reading of the monitor is a constant stub; it runs on the fake event source and the
    // shared scheduler.
    SystemMonitor monitor {{source}, [] { return PowerReading {}; }, [] { return false; }, [] { return false; },
        [] { return std::optional<CPULoadSample>(); }, [] { return 0.0; }, *scheduler};
    fs::path settingsFolder = folder.path() / "config" / "murel";
    // One defaults object for the settings file, shared by both instances and by the checks.
    std::shared_ptr<Linux::JsonFileDefaultsSuite> defaults = Linux::JsonFileDefaultsSuite::open("app.murel.Murel", settingsFolder);
    // The content each damaged file had, by path, for "mended".
    std::map<fs::path, std::string> saved;
    std::set<std::string> refused;
    // The second instance's own scheduler and its pending background work.
    testing::ManualScheduler otherScheduler;
    std::vector<std::function<void()>> otherWork;
    std::shared_ptr<LockScreenWallpaper> otherWallpaper;
    std::vector<DisplayInfo> displays;
    ChangeSignal displaysChanged;
    std::shared_ptr<LockScreenWallpaper> lockScreen;
    std::unique_ptr<WallpaperController> controller;
    // Pages already sent "ready"; end clears it so a new controller's pages are readied.
    std::set<testing::FakeWebView*> readyViews;
    bool slowWrites = false;
    bool settingsDamaged = false;
};

TEST_F(DesktopPictureScenarios, TheUsersPicturesComeBackExactly)
{
    // The log, keys, displays and files are set up afresh for each scenario.
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        LogStore::shared().clear();
        for (size_t index = 0; index < 3; ++index)
            set(Key(index), scenario.before[index]);
        std::vector<DisplayInfo> connected;
        for (std::uint32_t id : scenario.displays)
            connected.push_back(display(id));
        connect(connected);
        launch(true);
        for (const Event& event : scenario.events)
            run(event);
        end();
        // A second instance still present is stopped here so its restore happens before the
        // checks.
        if (otherWallpaper)
            runOther("stops");

        EXPECT_EQ(keys(), expanded(scenario.after));
        // Matches frame names such as ".../murel/LockScreen/1-0000ABCD.png"; no key may still name
        // one, whatever the scenario expects.
        const std::regex ourFrame(".*/murel/.*[0-9]+-[0-9A-Fa-f]{8}\\.png");
        for (const auto& value : keys())
            EXPECT_FALSE(value && std::regex_match(*value, ourFrame)) << *value;
        EXPECT_FALSE(fs::exists(keptFile));
        std::error_code error;
        // Only mine.png, the user's own picture from the OURS scenario, may remain; the error code
        // lets a removed folder pass.
        for (const auto& entry : fs::directory_iterator(frames, error))
            EXPECT_EQ(entry.path().filename(), "mine.png") << "the frames folder holds nothing of ours, the record neither";
        // Nothing stays that the user did not have; a data folder the user linked stays, empty.
        const fs::path data = frames.parent_path();
        // A data folder the user linked must remain, only emptied; an unlinked one must be gone
        // unless it holds the user's file.
        if (fs::is_symlink(data)) {
            EXPECT_TRUE(fs::is_empty(data)) << "the linked data folder held the frames alone";
        } else if (!fs::exists(frames / "mine.png")) {
            EXPECT_FALSE(fs::exists(data)) << "Murel's data folder held the frames alone";
        }
        // A settings file left damaged is the user's to mend.
        if (!settingsDamaged) {
            EXPECT_TRUE(fs::is_empty(settingsFolder)) << "no settings file and no lock file";
        }
        // Whatever the settings file became, it is the user's: never moved aside for the record.
        for (const auto& entry : fs::directory_iterator(settingsFolder, std::filesystem::directory_options::none))
            EXPECT_EQ(entry.path().filename().string().find("unreadable"), std::string::npos) << entry.path();

        // Clears the link's target and the link, frames, pictures, the kept file and the settings
        // folder, then the damage state, for the next scenario.
        if (fs::is_symlink(data)) {
            fs::remove_all(fs::read_symlink(data));
            fs::remove(data);
        }
        fs::remove_all(frames);
        fs::remove_all(pictures);
        fs::remove(keptFile);
        fs::remove_all(settingsFolder);
        fs::create_directories(settingsFolder);
        saved.clear();
        refused.clear();
        settingsDamaged = false;
    }
}

// What earlier versions left when a frame was still the picture: the per-display record in the
// user defaults and the file of kept pictures; the first start with the picture off restores them.
TEST_F(DesktopPictureScenarios, RecordsOfEarlierVersionsStillRestore)
{
    // Each case seeds the keys, a per-display record in the defaults and a kept-pictures file,
    // then launches once with the lock picture off and ends.
    struct Case {
        const char* name;
        Keys before;
        std::optional<std::string> perDisplay;
        std::string keptFile;
        Keys after;
    };
    const std::string frame = "FRAME";
    // In "a key the user changed since" the dark key no longer names the frame, so it keeps
    // chosen; in "records a restore has used already" no key names a frame and the keys stay as
    // users while the records are still removed.
    const Case cases[] = {
        {"the per-display record alone: one picture everywhere", {frame, frame, frame}, "PICS/sea.png", "", {sea, sea, sea}},
        {"with the kept file of the three keys", {frame, frame, frame}, "PICS/sea.png",
            R"({"picture": "file://PICS/sea.png", "written": "FRAME", "dark": "file://PICS/sea-dark.png", "lock": "file://PICS/lock.png"})", users},
        {"the kept file alone, in its first form", {frame, frame, frame}, std::nullopt, R"({"picture": "file://PICS/sea.png", "written": "FRAME"})",
            {sea, sea, sea}},
        {"no desktop picture and an own lock picture", {frame, frame, frame}, "", R"({"picture": "", "written": "FRAME", "lock": "file://PICS/lock.png"})",
            {"", "", lockPicture}},
        {"a key the user changed since keeps the user's value", {frame, chosen, frame}, "PICS/sea.png", "", {sea, chosen, sea}},
        {"records a restore has used already", users, "PICS/old.png", "", users},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        folder.write(fs::relative(frames / "1-0000ABCD.png", folder.path()), "frame");
        for (size_t index = 0; index < 3; ++index)
            set(Key(index), testCase.before[index]);
        if (testCase.perDisplay)
            defaults->set(PerDisplayPictures::key, DefaultsValue::Dictionary {{"1", expand(*testCase.perDisplay)}});
        if (!testCase.keptFile.empty()) {
            std::string text = testCase.keptFile;
            // Every PICS in the kept file is replaced here because expand replaces only the first;
            // expand then turns FRAME into the frame's URI.
            for (auto at = text.find("PICS"); at != std::string::npos; at = text.find("PICS"))
                text.replace(at, 4, pictures.string());
            folder.write(fs::relative(keptFile, folder.path()), expand(text));
        }
        connect({display(1)});
        launch(false);
        end();

        // Afterwards both records are gone from the defaults, the kept file and frames folder are
        // removed, and the settings folder is empty.
        EXPECT_EQ(keys(), expanded(testCase.after));
        EXPECT_FALSE(defaults->object(PerDisplayPictures::key));
        EXPECT_FALSE(defaults->object(LockScreenRecord::key));
        EXPECT_FALSE(fs::exists(keptFile));
        EXPECT_FALSE(fs::exists(frames));
        EXPECT_TRUE(fs::is_empty(settingsFolder)) << "the settings file held the record alone";
        fs::remove_all(frames);
        fs::remove(keptFile);
        fs::remove_all(settingsFolder);
        fs::create_directories(settingsFolder);
    }
}

// The settings file of an earlier version's record may hold the host application's own values too.
TEST_F(DesktopPictureScenarios, TakingInAnEarlierRecordKeepsTheRestOfItsSettingsFile)
{
    // The host's value in the same settings file must survive taking in and removing the earlier
    // record.
    for (size_t index = 0; index < 3; ++index)
        set(Key(index), users[index]);
    defaults->set("hostWindowFrame", "{{0, 0}, {640, 480}}");
    connect({display(1)});
    run(earlier(LockScreenRecord::key));
    launch(false);
    end();

    EXPECT_EQ(keys(), expanded(users));
    EXPECT_FALSE(defaults->object(LockScreenRecord::key));
    EXPECT_EQ(defaults->string("hostWindowFrame"), "{{0, 0}, {640, 480}}");
}

}  // namespace
}  // namespace murel
