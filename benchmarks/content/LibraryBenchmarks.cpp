/*
 * Times how long a Library takes to load a folder of 1,000 item files. ThousandItems writes the
 * folder once into a fresh temporary directory and deletes it on destruction. The benchmark
 * installs an inline main scheduler first, builds a new Library from the folder on each iteration,
 * and reports an error unless every item loaded.
 */
#include "content/Library.h"

#include "platform/Scheduler.h"
#include "support/AtomicFile.h"
#include "support/Base64.h"

#include <benchmark/benchmark.h>
#include <random>
#include <stdlib.h>

namespace murel {
namespace {

// The benchmark's thread is the main thread; nothing is ever queued.
class ThisThreadScheduler final : public Scheduler {
public:
    // Runs work inline, so anything posted finishes before post returns; after drops its work and
    // returns an empty ScheduledWork.
    void post(std::function<void()> work) override { work(); }
    ScheduledWork after(Duration, std::function<void()>, Duration) override { return {}; }
    MonotonicInstant now() const override { return MonotonicInstant(std::chrono::steady_clock::now().time_since_epoch()); }
    bool isMainThread() const override { return true; }
};

// A folder of 1,000 item files, each with a 4 KB shader, small settings and a 16 KB picture.
class ThousandItems {
public:
    ThousandItems()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "murel-bench-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so pattern then names the created directory.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        // A fixed seed makes every run write the same picture bytes.
        std::mt19937 random(7);
        for (int index = 0; index < 1000; ++index) {
            MurelItem item;
            item.id = "item-" + std::to_string(index);
            item.name = "Item " + std::to_string(index);
            std::string frag;
            while (frag.size() < 4096)
                frag += "    color += vec3(sin(t * " + std::to_string(frag.size()) + ".0));\n";
            item.shader = {std::string("sculpt-forms"), "Shader", frag};
            item.settings = JSONValue::Object {{"speed", 1.0 + index % 5}, {"colors", JSONValue::Array {"#102030", "#405060"}}, {"mouse", true}};
            // 12,288 random bytes encode to 16,384 Base64 characters, which is the 16 KB picture.
            std::string picture(12 * 1024, '\0');
            for (char& byte : picture)
                byte = static_cast<char>(random());
            item.thumbnail = "data:image/jpeg;base64,/9j/4AAQ" + Base64::encode(picture);
            AtomicFile::write(path_ / Library::fileName(item.id), *item.toJSON().serialized());
        }
    }
    ~ThousandItems() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void BM_LibraryLoadOfAThousandItems(benchmark::State& state)
{
    // Installed before any Library is built and removed at the end, so later benchmarks do not
    // inherit it.
    installMainScheduler(std::make_shared<ThisThreadScheduler>());
    const ThousandItems folder;
    size_t loaded = 0;
    for (auto _ : state) {
        Library library(folder.path());
        loaded = library.items().size();
        benchmark::DoNotOptimize(library.items().data());
    }
    if (loaded != 1000)
        state.SkipWithError("not every item loaded");
    state.counters["items"] = static_cast<double>(loaded);
    installMainScheduler(nullptr);
}
BENCHMARK(BM_LibraryLoadOfAThousandItems)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murel
