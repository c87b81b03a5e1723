// The settings file as a program finds it on disk, every byte of it hostile, with its values
// in either stored form ({"json": ...} or {"data": "<Base64>"}). The settings store reads the
// wallpaper's and the screen saver's settings (its clock with them) from it and writes them
// back; other values the file holds are written back too. A fresh reader must find what was
// written.
#include "FuzzInput.h"
#include "linux/base/JsonFileDefaultsSuite.h"
#include "settings/SettingsStore.h"
#include "support/DecodingError.h"
#include "support/Logger.h"
#include "support/SettingsJSON.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace murel;

namespace {

namespace fs = std::filesystem;

constexpr const char* suiteName = "group.fuzz";

// Runs nothing: saves are written by flush.
class IdleScheduler final : public Scheduler {
public:
    void post(std::function<void()>) override {}
    ScheduledWork after(Duration, std::function<void()>, Duration) override { return ScheduledWork(std::make_shared<std::atomic<bool>>(false)); }
    MonotonicInstant now() const override { return MonotonicInstant(); }
    bool isMainThread() const override { return true; }
};

// A folder of this process's own, in memory where the system has one: every save flushes.
fs::path makeFolder()
{
    fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "murel-fuzz-settings-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

const fs::path& folder()
{
    static const fs::path made = makeFolder();
    return made;
}

// Equal, a NaN to a NaN too: the file keeps one as "nan".
bool same(const DefaultsValue& first, const DefaultsValue& second)
{
    if (first.kind() != second.kind())
        return false;
    if (auto number = first.doubleValue(); number && std::isnan(*number))
        return std::isnan(*second.doubleValue());
    if (auto elements = first.arrayValue()) {
        const auto& others = *second.arrayValue();
        if (elements->size() != others.size())
            return false;
        for (size_t index = 0; index < elements->size(); ++index)
            if (!same((*elements)[index], others[index]))
                return false;
        return true;
    }
    if (auto members = first.dictionaryValue()) {
        const auto& others = *second.dictionaryValue();
        if (members->size() != others.size())
            return false;
        for (const auto& [key, value] : *members) {
            auto other = others.find(key);
            if (other == others.end() || !same(value, other->second))
                return false;
        }
        return true;
    }
    return first == second;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    LogStore::shared().setStderrLevel(std::nullopt);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static IdleScheduler scheduler;
    // Files moved aside by the last run go too.
    for (const auto& entry : fs::directory_iterator(folder()))
        fs::remove_all(entry.path());
    const fs::path file = folder() / (std::string(suiteName) + ".json");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    auto suite = Linux::JsonFileDefaultsSuite::open(suiteName, folder());
    // The values the file holds besides the settings, as the suite reads them; a few are enough.
    std::vector<std::pair<std::string, DefaultsValue>> values;
    try {
        nlohmann::json members = SettingsJSON::parse(fuzz::textOf(data, size));
        for (const auto& [key, member] : members.items()) {
            if (values.size() == 8)
                break;
            if (auto value = suite->object(key); value && key != SettingsStore::wallpaperKey && key != SettingsStore::screensaverKey)
                values.emplace_back(key, std::move(*value));
            (void)suite->unreadable(key);
        }
    } catch (const DecodingError&) {
    }

    WallpaperSettings wallpaper;
    ScreensaverSettings screensaver;
    {
        SettingsStore store(suite, false, nullptr, scheduler);
        wallpaper = store.wallpaper();
        screensaver = store.screensaver();
        store.modifyWallpaper([](WallpaperSettings&) {});
        store.modifyScreensaver([](ScreensaverSettings&) {});
        store.flush();
    }
    SettingsStore again(Linux::JsonFileDefaultsSuite::open(suiteName, folder()), false, nullptr, scheduler);
    if (again.wallpaper() != wallpaper)
        fuzz::broken("the wallpaper's settings read back differ from those written");
    if (again.screensaver() != screensaver)
        fuzz::broken("the screen saver's settings read back differ from those written");

    // The other values: a write keeps each as it was read.
    for (const auto& [key, value] : values) {
        if (!suite->trySet(key, value))
            fuzz::broken("a value read from the file could not be written back");
        auto read = Linux::JsonFileDefaultsSuite::open(suiteName, folder())->object(key);
        if (!read || !same(*read, value))
            fuzz::broken("a value written reads back otherwise");
    }
    // Lines kept from run to run would look like a leak to each run's check.
    LogStore::shared().clear();
    return 0;
}
