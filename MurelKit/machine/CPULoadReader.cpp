/*
 * Gathers the machine's processor tick counters and the processor time of this process and of the
 * web engine helpers descended from it, all through a ProcessTable. A full scan (listing, name
 * filter, ancestry walk) runs when no process is cached or after readsPerScan reads. In between,
 * the cached pids are read directly, and a vanished or reused pid forces a fresh scan. The mutex
 * covers only copying the cache in and out, so two concurrent reads may both scan.
 */
#include "machine/CPULoadReader.h"

#include "support/MurelKit.h"

namespace murel {

namespace {

// Deeper than any chain of launchers between us and a helper process.
constexpr int maximumAncestry = 64;

bool hasOwnPrefix(std::string_view name)
{
    for (std::string_view prefix : CPULoadReader::processNamePrefixes)
        if (name.starts_with(prefix))
            return true;
    return false;
}

}  // namespace

CPULoadReader::CPULoadReader(std::shared_ptr<ProcessTable> table) : table_(std::move(table))
{
    // Whether parents can be known is decided once by asking about our own pid. Without it, scans
    // return only our own pid.
    knowsParents_ = table_->parentProcessID(table_->ownProcessID()).has_value();
    if (!knowsParents_)
        MurelKit::logger("CPULoad").error("responsibility_get_pid_responsible_for_pid is missing: only Murel's own process is left out of the load");
}

bool CPULoadReader::countsAsOwn(std::string_view name, bool descendsFromOwn) { return descendsFromOwn && hasOwnPrefix(name); }

std::optional<CPULoadSample> CPULoadReader::read()
{
    auto ticks = table_->hostTicks();
    if (!ticks)
        return std::nullopt;
    // The counters wrap modulo 2^32, as the sample's fields do.
    uint32_t busy = uint32_t(ticks->user) + uint32_t(ticks->system) + uint32_t(ticks->nice);
    // Example: busy 0xFFFFFFF0 plus idle 0x20 wraps to 0x10, and the unsigned subtraction in
    // othersLoad still gives the right delta.
    uint32_t total = busy + uint32_t(ticks->idle);
    return CPULoadSample {busy, total, ownProcessTimes()};
}

std::map<int32_t, uint64_t> CPULoadReader::ownProcessTimes()
{
    std::vector<CachedProcess> cached;
    int reads = 0;
    {
        std::lock_guard guard(lock_);
        reads = ++cache_.readsSinceScan;
        cached = cache_.processes;
    }
    // After a scan the counter is 0, so reads 1 to 14 use the cache and the 15th scans again. An
    // empty cache forces a scan on every read.
    if (!cached.empty() && reads < readsPerScan)
        if (auto times = cachedTimes(cached))
            return *times;

    std::map<int32_t, uint64_t> times;
    std::vector<CachedProcess> answered;
    // Only pids whose time could be read join the cache; one that fails here is looked for again
    // at the next scan.
    for (int32_t pid : scanProcesses()) {
        if (auto time = table_->processTime(pid)) {
            times[pid] = time->nanoseconds;
            answered.push_back({pid, time->startTime});
        }
    }
    std::lock_guard guard(lock_);
    cache_.processes = std::move(answered);
    cache_.readsSinceScan = 0;
    return times;
}

// Absent at the first process that is gone or was replaced by another with the same pid: the
// other's time must not count as ours.
std::optional<std::map<int32_t, uint64_t>> CPULoadReader::cachedTimes(const std::vector<CachedProcess>& processes)
{
    std::map<int32_t, uint64_t> times;
    for (const auto& process : processes) {
        auto time = table_->processTime(process.pid);
        // A different start time means the pid now belongs to another process.
        if (!time || time->startTime != process.startTime)
            return std::nullopt;
        times[process.pid] = time->nanoseconds;
    }
    return times;
}

std::vector<int32_t> CPULoadReader::scanProcesses()
{
    int32_t own = table_->ownProcessID();
    // Our own pid comes first whether or not the listing can be read.
    std::vector<int32_t> result {own};
    if (!knowsParents_)
        return result;
    auto listing = table_->processIDs();
    if (!listing || listing->empty())
        return result;
    for (int32_t pid : *listing) {
        if (pid < 1 || pid == own)
            continue;
        // The name is asked first so that the ancestry is walked only for helper names.
        auto name = table_->processName(pid);
        if (!name || name->empty() || !hasOwnPrefix(*name))
            continue;
        // Only a process with a helper name that descends from us counts; a helper started by
        // another program stays in the others' load.
        if (countsAsOwn(*name, descendsFrom(pid, own)))
            result.push_back(pid);
    }
    return result;
}

bool CPULoadReader::descendsFrom(int32_t pid, int32_t ancestor)
{
    int32_t current = pid;
    // The walk stops after 64 parents, so a loop in the parent links cannot hang it. A missing or
    // non-positive parent means the process does not descend from the ancestor.
    for (int depth = 0; depth < maximumAncestry; ++depth) {
        auto parent = table_->parentProcessID(current);
        if (!parent || *parent < 1)
            return false;
        if (*parent == ancestor)
            return true;
        current = *parent;
    }
    return false;
}

}  // namespace murel
