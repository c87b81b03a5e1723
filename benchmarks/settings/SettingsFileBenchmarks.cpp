// The settings store loading each settings file of a folder (MUREL_SETTINGS_FILES, by default
// the hostile files kept with the tests), beside a bare parse of the same text by the JSON
// library in the same run. Each load should end within 0.05 s, and a read should cost a few
// milliseconds per 100 KB: the ratio of a load to the bare parse stays small and does not grow
// with the file.

#include "linux/base/GLibScheduler.h"
#include "linux/base/JsonFileDefaultsSuite.h"
#include "settings/SettingsStore.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace murel {
namespace {

namespace fs = std::filesystem;

constexpr const char* suiteName = "group.bench";

std::string textOf(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// A folder that holds one settings file, removed at the end.
class SettingsFolder {
public:
    explicit SettingsFolder(const fs::path& source)
    {
        std::string pattern = (fs::temp_directory_path() / "murel-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
        fs::copy_file(source, path_ / (std::string(suiteName) + ".json"));
    }
    ~SettingsFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void bareParse(benchmark::State& state, const fs::path& file)
{
    const std::string text = textOf(file);
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Each with a fresh handle, as a program that starts: nothing it read before is kept.
void readOneKey(benchmark::State& state, const fs::path& file)
{
    SettingsFolder folder(file);
    bool found = false;
    for (auto _ : state) {
        auto data = Linux::JsonFileDefaultsSuite::open(suiteName, folder.path())->data(SettingsStore::wallpaperKey);
        found = data.has_value();
        benchmark::DoNotOptimize(data);
    }
    state.counters["found"] = found ? 1 : 0;
}

void storeLoad(benchmark::State& state, const fs::path& file)
{
    SettingsFolder folder(file);
    Linux::GLibScheduler scheduler;
    bool enabled = false;
    for (auto _ : state) {
        SettingsStore store(Linux::JsonFileDefaultsSuite::open(suiteName, folder.path()), false, nullptr, scheduler);
        enabled = store.wallpaper().isEnabled;
        benchmark::DoNotOptimize(store.screensaver());
    }
    state.counters["isEnabled"] = enabled ? 1 : 0;
}

std::vector<fs::path> settingsFiles()
{
    const char* configured = std::getenv("MUREL_SETTINGS_FILES");
    fs::path folder = configured ? fs::path(configured) : fs::path(MUREL_SOURCE_DIRECTORY) / "tests/linux/base/fixtures/settings-files";
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

const bool registered = [] {
    for (const fs::path& file : settingsFiles()) {
        const std::string name = file.filename().string();
        benchmark::RegisterBenchmark(("SettingsFile/bare_parse/" + name).c_str(), bareParse, file)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("SettingsFile/read_one_key/" + name).c_str(), readOneKey, file)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("SettingsFile/store_load/" + name).c_str(), storeLoad, file)->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
}  // namespace murel
