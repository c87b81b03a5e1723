#include "linux/machine/ProcProcessTable.h"

#include "linux/machine/ProcessStatLine.h"
#include "support/FileDescriptor.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <unistd.h>

namespace murel::Linux {

namespace {

// Reads at most size bytes of a file through one descriptor; absent when it cannot be opened
// (a process that ended between the listing and the read).
std::optional<std::string_view> readBounded(const char* path, char* buffer, size_t size)
{
    FileDescriptor descriptor(open(path, O_RDONLY | O_CLOEXEC));
    if (!descriptor)
        return std::nullopt;
    size_t filled = 0;
    while (filled < size) {
        ssize_t count = read(descriptor.get(), buffer + filled, size - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        filled += size_t(count);
    }
    return std::string_view(buffer, filled);
}

struct DirectoryClose {
    void operator()(DIR* directory) const { closedir(directory); }
};

}  // namespace

ProcProcessTable::ProcProcessTable(std::string root, std::string hostStat)
    : root_(std::move(root))
    , hostStat_(hostStat.empty() ? root_ + "/stat" : std::move(hostStat))
{
    long ticks = sysconf(_SC_CLK_TCK);
    ticksPerSecond_ = ticks > 0 ? uint64_t(ticks) : 100;
}

// user, nice, system, idle, iowait, irq, softirq, steal. Time spent serving interrupts is
// system time; waiting for the disk is idle time; time stolen by a hypervisor was never this
// machine's, so it is in neither. Guest time is already inside user and nice.
std::optional<ProcessTable::HostTicks> ProcProcessTable::parseHostTicks(std::string_view stat)
{
    if (!stat.starts_with("cpu "))
        return std::nullopt;
    stat.remove_prefix(4);
    uint64_t fields[8] = {};
    int count = 0;
    while (count < 8) {
        auto value = nextProcNumber(stat);
        if (!value)
            break;
        fields[count++] = *value;
    }
    // Old kernels give only the first four.
    if (count < 4)
        return std::nullopt;
    return HostTicks {fields[0], fields[2] + fields[5] + fields[6], fields[3] + fields[4], fields[1]};
}

std::optional<ProcessTable::HostTicks> ProcProcessTable::hostTicks()
{
    // The "cpu" line comes first and is far shorter than this.
    char buffer[512];
    auto text = readBounded(hostStat_.c_str(), buffer, sizeof buffer);
    return text ? parseHostTicks(*text) : std::nullopt;
}

std::shared_ptr<ProcProcessTable> ProcProcessTable::fromEnvironment()
{
    const char* hostStat = std::getenv("MUREL_HOST_STAT");
    return std::make_shared<ProcProcessTable>("/proc", hostStat ? hostStat : "");
}

int32_t ProcProcessTable::ownProcessID() { return int32_t(getpid()); }

std::optional<std::vector<int32_t>> ProcProcessTable::processIDs()
{
    std::unique_ptr<DIR, DirectoryClose> directory(opendir(root_.c_str()));
    if (!directory)
        return std::nullopt;
    std::vector<int32_t> pids;
    while (dirent* entry = readdir(directory.get())) {
        std::string_view name(entry->d_name);
        int32_t pid = 0;
        auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error == std::errc() && end == name.data() + name.size() && pid > 0)
            pids.push_back(pid);
    }
    return pids;
}

std::optional<std::string> ProcProcessTable::processName(int32_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "%s/%d/comm", root_.c_str(), pid);
    char buffer[64];
    auto text = readBounded(path, buffer, sizeof buffer);
    if (!text)
        return std::nullopt;
    if (text->ends_with('\n'))
        text->remove_suffix(1);
    return std::string(*text);
}

std::optional<int32_t> ProcProcessTable::parentProcessID(int32_t pid)
{
    auto stat = processStat(pid);
    return stat ? std::optional(stat->parent) : std::nullopt;
}

std::optional<ProcessTable::ProcessTime> ProcProcessTable::processTime(int32_t pid)
{
    auto stat = processStat(pid);
    if (!stat)
        return std::nullopt;
    uint64_t ticks = stat->userTicks + stat->systemTicks;
    return ProcessTime {ticks * (1'000'000'000 / ticksPerSecond_) + ticks * (1'000'000'000 % ticksPerSecond_) / ticksPerSecond_, stat->startTime};
}

std::optional<ProcProcessTable::ProcessStat> ProcProcessTable::processStat(int32_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "%s/%d/stat", root_.c_str(), pid);
    char buffer[1024];
    auto text = readBounded(path, buffer, sizeof buffer);
    return text ? ProcessStatLine::parse(*text) : std::nullopt;
}

}  // namespace murel::Linux
