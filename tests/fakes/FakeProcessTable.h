/*
 * Holds a process table that the test fills directly; the overridden queries read these fields,
 * while listings and parentQueries count what the code asked.
 */
#pragma once

#include "platform/ProcessTable.h"

#include <map>
#include <set>

namespace murel::testing {

// A process table in memory: the test lists processes, their names, parents and times.
class FakeProcessTable final : public ProcessTable {
public:
    struct Process {
        std::string name;
        // Defaults to 1, so a process added without a parent appears as a child of process 1.
        int32_t parent = 1;
        ProcessTime time;
    };

    // Starts as a present, default-built reading; setting it to nullopt makes hostTicks fail.
    std::optional<HostTicks> ticks = HostTicks {};
    int32_t ownPID = 100;
    bool listable = true;
    bool knowsParents = true;
    std::map<int32_t, Process> processes;

    std::optional<HostTicks> hostTicks() override { return ticks; }
    int32_t ownProcessID() override { return ownPID; }
    std::optional<std::vector<int32_t>> processIDs() override;
    std::optional<std::string> processName(int32_t pid) override;
    std::optional<int32_t> parentProcessID(int32_t pid) override;
    std::optional<ProcessTime> processTime(int32_t pid) override;

    int listings = 0;
    // A multiset, so repeated queries for the same pid are each counted.
    std::multiset<int32_t> parentQueries;
};

}  // namespace murel::testing
