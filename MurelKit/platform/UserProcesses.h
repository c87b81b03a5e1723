#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace murel {

// The current user's processes, as far as this program may ask after and signal them.
class UserProcesses {
public:
    virtual ~UserProcesses() = default;

    virtual unsigned currentUserID() const = 0;
    // When the process started, in whole seconds since 1970; absent when there is no such process.
    virtual std::optional<std::int64_t> startTime(int processID) const = 0;
    // Asks the process to end (SIGTERM); false when it could not be signalled.
    virtual bool terminate(int processID) const = 0;
};

// The machine's processes, installed once by each program at start-up; nullptr until then.
std::shared_ptr<const UserProcesses> installedUserProcesses();
void installUserProcesses(std::shared_ptr<const UserProcesses> table);

}  // namespace murel
