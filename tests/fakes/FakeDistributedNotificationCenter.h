#pragma once

#include "platform/DistributedNotificationCenter.h"

#include <map>
#include <string>
#include <vector>

namespace murel::testing {

// A distributed notification centre in memory. Centres made with otherProcess() are on the same
// machine: each post reaches the observers of all of them, on the main queue.
class FakeDistributedNotificationCenter final : public DistributedNotificationCenter {
public:
    FakeDistributedNotificationCenter();

    void post(const std::string& name) override;
    Subscription observe(const std::string& name, std::function<void()> callback) override;

    std::shared_ptr<FakeDistributedNotificationCenter> otherProcess() const;

    // Names posted through this centre, in order.
    const std::vector<std::string>& posted() const { return posted_; }
    // Observers of name on this centre.
    size_t observerCount(const std::string& name) const;

private:
    struct Observer {
        std::string name;
        std::function<void()> callback;
        bool active = true;
    };
    struct Machine {
        std::vector<std::shared_ptr<Observer>> observers;
    };
    explicit FakeDistributedNotificationCenter(std::shared_ptr<Machine> machine);

    std::shared_ptr<Machine> machine_;
    std::vector<std::string> posted_;
    std::vector<std::weak_ptr<Observer>> own_;
};

}  // namespace murel::testing
