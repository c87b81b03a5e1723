#pragma once

#include "platform/SystemEventSource.h"

#include <memory>
#include <vector>

namespace murel::Linux {

// The observers of one backend's notices: a notice raised from GLib's main context reaches
// them on the main queue, and not once their subscription has ended.
class SystemEventRelay {
public:
    Subscription observe(SystemEvent event, std::function<void()> callback);
    void raise(SystemEvent event);
    bool hasObservers() const;

private:
    struct Observer;
    std::shared_ptr<std::vector<std::shared_ptr<Observer>>> observers_ = std::make_shared<std::vector<std::shared_ptr<Observer>>>();
};

}  // namespace murel::Linux
