#pragma once

#include "platform/DistributedNotificationCenter.h"
#include "platform/SystemEventSource.h"

#include <memory>
#include <string>
#include <vector>

namespace murel {

// The machine's distributed centre, plus the notices this program raises for itself from the
// system's own services (screen saver runs, session lock): those reach only this process, so
// two programs never echo each other's.
class SaverNotificationCenter final : public DistributedNotificationCenter {
public:
    explicit SaverNotificationCenter(std::shared_ptr<DistributedNotificationCenter> machine);

    void post(const std::string& name) override;
    Subscription observe(const std::string& name, std::function<void()> callback) override;

    // Tells this process's observers of name, on the main queue.
    void postLocally(const std::string& name);
    // Posts name locally at each notice of event from source, while this centre lives.
    void relay(SystemEventSource& source, SystemEvent event, std::string name);

private:
    struct Observer {
        std::string name;
        std::function<void()> callback;
        bool active = true;
    };
    std::shared_ptr<DistributedNotificationCenter> machine_;
    std::shared_ptr<std::vector<std::shared_ptr<Observer>>> observers_ = std::make_shared<std::vector<std::shared_ptr<Observer>>>();
    std::vector<Subscription> relays_;
};

}  // namespace murel
