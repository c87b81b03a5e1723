// Reading each property list of a folder (MUREL_PROPERTY_LISTS, by default the hostile lists
// kept with the tests), and XML lists of one markup repeated up to the size limit, beside a bare
// baseline that only reads the file's bytes. Each list should be read within 0.1 s and 64 MiB of
// peak memory. The peak is that of a fresh process doing the one read (this program started
// again), so neither the benchmark library nor earlier lists count; "peak_MiB" stands beside the
// bare read's in the same run.

#include "services/PropertyList.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace murel {
namespace {

namespace fs = std::filesystem;

constexpr const char* childFileVariable = "MUREL_BENCH_PROPERTY_LIST";
constexpr const char* childModeVariable = "MUREL_BENCH_PROPERTY_LIST_MODE";

// One read of the whole file into a buffer of its size: the bare baseline should cost what
// reading the bytes costs, not what growing a string a byte at a time does.
std::string bytesOf(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::string bytes(fs::file_size(file), '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    return bytes;
}

// The one read a started-again copy of this program does before main, so its peak is its own.
const bool childDone = [] {
    const char* file = std::getenv(childFileVariable);
    const char* mode = std::getenv(childModeVariable);
    if (!file || !mode)
        return false;
    std::string bytes = bytesOf(file);
    if (std::string(mode) == "read")
        benchmark::DoNotOptimize(PropertyList::read(bytes));
    else
        benchmark::DoNotOptimize(bytes);
    // VmHWM belongs to this program's own memory map; ru_maxrss would also count the parent's,
    // which a spawned child inherits until it starts.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            std::fputs((line.substr(6) + "\n").c_str(), stdout);
    std::fflush(stdout);
    std::_Exit(0);
}();

// Peak resident memory of a fresh process doing one read of file in mode, in MiB; 0 on failure.
double peakMiB(const fs::path& file, const char* mode)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    environment.push_back(std::string(childFileVariable) + "=" + file.string());
    environment.push_back(std::string(childModeVariable) + "=" + mode);
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment)
        environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);
    std::string self = "/proc/self/exe";
    char* arguments[] = {self.data(), nullptr};
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = 0;
    bool started = posix_spawn(&child, self.c_str(), &actions, nullptr, arguments, environmentPointers.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string output;
    char buffer[256];
    for (ssize_t count; started && (count = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(count));
    close(pipeEnds[0]);
    int status = 0;
    if (!started || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    return std::strtod(output.c_str(), nullptr) / 1024.0;  // "   1234 kB"
}

void bareRead(benchmark::State& state, const fs::path& file)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bytesOf(file));
    state.counters["peak_MiB"] = peakMiB(file, "bare");
}

void propertyListRead(benchmark::State& state, const fs::path& file)
{
    bool readable = false;
    for (auto _ : state) {
        std::optional<DefaultsValue> value = PropertyList::read(bytesOf(file));
        readable = value.has_value();
        benchmark::DoNotOptimize(value);
    }
    state.counters["peak_MiB"] = peakMiB(file, "read");
    state.counters["readable"] = readable ? 1 : 0;
}

std::vector<fs::path> propertyLists()
{
    const char* configured = std::getenv("MUREL_PROPERTY_LISTS");
    fs::path folder = configured ? fs::path(configured) : fs::path(MUREL_SOURCE_DIRECTORY) / "tests/services/fixtures/property-lists";
    std::vector<fs::path> files;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// XML lists of one markup repeated to the size limit: the check before the library follows each
// kind of markup to its end, and a search that ran on to the end of the input each time grew with
// the square of the size; so did the library's replacing of references.
struct Shape {
    const char* name;
    std::string_view before;
    std::string_view unit;
    std::string_view after;
};

constexpr Shape shapes[] = {
    {"xml-processing-instructions", "", "<?a?>", "<array/>"},
    {"xml-processing-instructions-with-quotes", "", "<?a \"?>\"?>", "<array/>"},
    {"xml-doctypes", "", "<!DOCTYPE a []>", "<array/>"},
    {"xml-doctypes-with-quotes", "", "<!DOCTYPE a \">\" [\"]>\"]>", "<array/>"},
    {"xml-comments", "", "<!---->", "<array/>"},
    {"xml-quoted-attributes", "<plist><true", " a=\">\"", "/></plist>"},
    {"xml-comments-and-cdata-in-a-string", "<plist><string>", "<!---->x<![CDATA[y]]>", "</string></plist>"},
    // The library moves the rest of the string down for each reference it replaces.
    {"xml-character-references-in-a-string", "<plist><string>", "&amp;", "</string></plist>"},
};

// The folder the shapes are written to for this run, removed when it ends.
struct ShapeFolder {
    fs::path path;
    ~ShapeFolder()
    {
        std::error_code error;
        if (!path.empty())
            fs::remove_all(path, error);
    }
};

std::vector<fs::path> writeShapes(ShapeFolder& folder)
{
    std::string pattern = (fs::temp_directory_path() / "murel-property-list-shapes-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return {};
    folder.path = pattern;
    std::vector<fs::path> files;
    for (const Shape& shape : shapes) {
        std::string bytes(shape.before);
        std::size_t units = (PropertyList::maximumBytes - shape.before.size() - shape.after.size()) / shape.unit.size();
        bytes.reserve(PropertyList::maximumBytes);
        for (std::size_t index = 0; index < units; ++index)
            bytes += shape.unit;
        bytes += shape.after;
        files.push_back(folder.path / (std::string(shape.name) + "-8MiB.plist"));
        std::ofstream(files.back(), std::ios::binary) << bytes;
    }
    return files;
}

ShapeFolder shapeFolder;

const bool registered = [] {
    if (childDone)
        return false;
    std::vector<fs::path> files = propertyLists();
    for (const fs::path& file : writeShapes(shapeFolder))
        files.push_back(file);
    for (const fs::path& file : files) {
        std::string name = file.filename().string();
        benchmark::RegisterBenchmark(("BareRead/" + name).c_str(), bareRead, file)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("PropertyListRead/" + name).c_str(), propertyListRead, file)->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
}  // namespace murel
