#pragma once

#include "support/Observable.h"

#include <functional>

namespace murel {

// The machine's notices of a change in its state.
enum class SystemEvent {
    screensDidSleep,
    screensDidWake,
    sessionDidResignActive,
    sessionDidBecomeActive,
    screenIsLocked,    // a claim: the lock is asked afresh
    screenIsUnlocked,  // a claim: the lock is asked afresh
    screensaverDidStart,
    screensaverDidStop,
    accessibilityDisplayOptionsDidChange,
    powerStateDidChange,
    thermalStateDidChange,
    powerSourceDidChange,
};

// One service or device that tells of some of the machine's notices.
class SystemEventSource {
public:
    virtual ~SystemEventSource() = default;
    // Runs callback on the main queue for each notice of event until the subscription ends.
    // A source that never gives that notice returns a subscription that does nothing.
    virtual Subscription observe(SystemEvent event, std::function<void()> callback) = 0;
};

}  // namespace murel
