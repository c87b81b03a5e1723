#include "linux/machine/ProcProcessTable.h"
#include "machine/CPULoadReader.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace murel {
namespace {

// Sleeping children that bring the machine up to 500 processes, three of them named as the web
// engine's helpers so that the reader has processes of its own to follow.
class FiveHundredProcesses {
public:
    FiveHundredProcesses()
    {
        const char* helpers[] = {"WebKitWebProcess", "WebKitNetworkProcess", "WebKitGPUProcess"};
        for (const char* helper : helpers)
            spawn(helper);
        // Other work on the machine comes and goes, so the count is checked again.
        for (int round = 0; round < 10; ++round) {
            int missing = 500 - countProcesses();
            if (missing <= 0)
                break;
            for (int index = 0; index < missing; ++index)
                spawn("sleeper");
            usleep(100000);
        }
    }
    ~FiveHundredProcesses()
    {
        for (pid_t pid : children_)
            kill(pid, SIGKILL);
        for (pid_t pid : children_)
            waitpid(pid, nullptr, 0);
    }
    void spawn(const char* name)
    {
        pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            prctl(PR_SET_NAME, name);
            pause();
            _exit(0);
        }
        if (pid > 0)
            children_.push_back(pid);
    }
    static int countProcesses()
    {
        auto pids = Linux::ProcProcessTable().processIDs();
        return pids ? int(pids->size()) : 0;
    }

private:
    std::vector<pid_t> children_;
};

FiveHundredProcesses& machine()
{
    static FiveHundredProcesses processes;
    return processes;
}

// The baseline: the bare read of /proc/stat that any load sampler needs.
void BM_ProcStatAlone(benchmark::State& state)
{
    machine();
    char buffer[512];
    for (auto _ : state) {
        int descriptor = open("/proc/stat", O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(read(descriptor, buffer, sizeof buffer));
        close(descriptor);
    }
}
BENCHMARK(BM_ProcStatAlone);

// One poll as the monitor makes it: a scan of every process on one read in fifteen, the cache
// on the others.
void BM_ReadPerPoll(benchmark::State& state)
{
    machine();
    CPULoadReader reader(std::make_shared<Linux::ProcProcessTable>());
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.read());
    state.counters["processes"] = FiveHundredProcesses::countProcesses();
    // Share of one core when polled every 2 s: time per read / 2 s.
    state.counters["core_share_at_2s"] =
        benchmark::Counter(2.0, benchmark::Counter::Flags(benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert));
}
BENCHMARK(BM_ReadPerPoll);

void BM_ReadWithScan(benchmark::State& state)
{
    machine();
    auto table = std::make_shared<Linux::ProcProcessTable>();
    for (auto _ : state) {
        CPULoadReader reader(table);
        benchmark::DoNotOptimize(reader.read());
    }
}
BENCHMARK(BM_ReadWithScan);

// The reads between scans alone, timed one by one.
void BM_ReadCached(benchmark::State& state)
{
    machine();
    CPULoadReader reader(std::make_shared<Linux::ProcProcessTable>());
    for (auto _ : state) {
        reader.read();  // the scan, untimed
        auto start = std::chrono::steady_clock::now();
        for (int read = 1; read < CPULoadReader::readsPerScan; ++read)
            benchmark::DoNotOptimize(reader.read());
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count() / (CPULoadReader::readsPerScan - 1));
    }
}
BENCHMARK(BM_ReadCached)->UseManualTime();

}  // namespace
}  // namespace murel
