#pragma once

#include "platform/UserProcesses.h"

#include <functional>
#include <map>
#include <vector>

namespace murel::testing {

// Processes with start times set by the test; terminate records the ids.
class FakeUserProcesses final : public UserProcesses {
public:
    unsigned currentUserID() const override { return userID; }
    std::optional<std::int64_t> startTime(int processID) const override
    {
        if (beforeStartTime)
            beforeStartTime(processID);
        auto found = startTimes.find(processID);
        if (found == startTimes.end())
            return std::nullopt;
        return found->second;
    }
    bool terminate(int processID) const override
    {
        terminated.push_back(processID);
        return startTimes.contains(processID);
    }

    unsigned userID = 1000;
    mutable std::map<int, std::int64_t> startTimes;
    // Runs before each start-time read, so a test can replace a process between two reads.
    std::function<void(int processID)> beforeStartTime;
    mutable std::vector<int> terminated;
};

}  // namespace murel::testing
