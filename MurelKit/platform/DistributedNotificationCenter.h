#pragma once

#include "support/Observable.h"

#include <functional>
#include <memory>
#include <string>

namespace murel {

// The machine's distributed notification centre: a name posted by one process reaches every
// process that observes it. Notifications carry nothing but their name.
class DistributedNotificationCenter {
public:
    virtual ~DistributedNotificationCenter() = default;

    // Announces name to every observer of it, in this process and in others.
    virtual void post(const std::string& name) = 0;
    // Runs callback on the main queue for each post of name, from any sender (this process
    // included), until the subscription ends.
    virtual Subscription observe(const std::string& name, std::function<void()> callback) = 0;
};

// The machine's centre, installed once by each program at start-up; nullptr until then.
std::shared_ptr<DistributedNotificationCenter> installedDistributedNotificationCenter();
void installDistributedNotificationCenter(std::shared_ptr<DistributedNotificationCenter> center);

}  // namespace murel
