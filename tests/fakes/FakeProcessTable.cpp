/*
 * Answers process queries from the test's processes map, counting listings and recording parent
 * lookups so a test can check what was asked.
 */
#include "fakes/FakeProcessTable.h"

namespace murel::testing {

std::optional<std::vector<int32_t>> FakeProcessTable::processIDs()
{
    ++listings;
    // The listing is counted even when refused, so a test sees the attempt.
    if (!listable)
        return std::nullopt;
    // The ids come out in ascending order because processes is a std::map.
    std::vector<int32_t> pids;
    for (const auto& entry : processes)
        pids.push_back(entry.first);
    return pids;
}

std::optional<std::string> FakeProcessTable::processName(int32_t pid)
{
    auto found = processes.find(pid);
    return found == processes.end() ? std::nullopt : std::optional(found->second.name);
}

std::optional<int32_t> FakeProcessTable::parentProcessID(int32_t pid)
{
    // Recorded before the lookup, so queries for unknown pids or made while knowsParents is false
    // still appear.
    parentQueries.insert(pid);
    auto found = processes.find(pid);
    if (!knowsParents || found == processes.end())
        return std::nullopt;
    return found->second.parent;
}

std::optional<ProcessTable::ProcessTime> FakeProcessTable::processTime(int32_t pid)
{
    auto found = processes.find(pid);
    return found == processes.end() ? std::nullopt : std::optional(found->second.time);
}

}  // namespace murel::testing
