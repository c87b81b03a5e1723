#pragma once

#include "platform/SystemEventSource.h"

#include <map>
#include <memory>
#include <vector>

namespace murel::testing {

// A source of the machine's notices that the test raises by hand; each notice reaches its
// observers at once.
class FakeSystemEventSource final : public SystemEventSource {
public:
    Subscription observe(SystemEvent event, std::function<void()> callback) override;

    void raise(SystemEvent event);
    size_t observerCount() const;

private:
    struct Observer {
        SystemEvent event;
        std::function<void()> callback;
    };
    std::shared_ptr<std::vector<std::shared_ptr<Observer>>> observers_ = std::make_shared<std::vector<std::shared_ptr<Observer>>>();
};

}  // namespace murel::testing
