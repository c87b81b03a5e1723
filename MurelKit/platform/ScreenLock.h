#pragma once

#include <memory>

namespace murel {

// The lock of the user's login session screen.
class ScreenLock {
public:
    virtual ~ScreenLock() = default;
    // False when the lock cannot be asked.
    virtual bool isLocked() = 0;
};

// The session's lock, installed once by each program at start-up; nullptr until then.
std::shared_ptr<ScreenLock> installedScreenLock();
void installScreenLock(std::shared_ptr<ScreenLock> lock);

}  // namespace murel
