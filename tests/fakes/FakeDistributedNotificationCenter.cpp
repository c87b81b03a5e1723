/*
 * Observers live in a Machine shared by every centre made with otherProcess(), while each centre
 * keeps its own posted names and weak copies of the observers it made. A post records the name,
 * then queues one task per matching observer on the main scheduler.
 */
#include "fakes/FakeDistributedNotificationCenter.h"

#include "platform/Scheduler.h"

#include <algorithm>

namespace murel::testing {

FakeDistributedNotificationCenter::FakeDistributedNotificationCenter() : machine_(std::make_shared<Machine>()) {}

FakeDistributedNotificationCenter::FakeDistributedNotificationCenter(std::shared_ptr<Machine> machine) : machine_(std::move(machine)) {}

void FakeDistributedNotificationCenter::post(const std::string& name)
{
    posted_.push_back(name);
    for (const auto& observer : machine_->observers) {
        if (observer->name != name)
            continue;
        // The task checks the flag when it runs, so an observer cancelled after the post but
        // before the queue runs is not called.
        mainScheduler().post([observer] {
            if (observer->active)
                observer->callback();
        });
    }
}

Subscription FakeDistributedNotificationCenter::observe(const std::string& name, std::function<void()> callback)
{
    auto observer = std::make_shared<Observer>(Observer {name, std::move(callback), true});
    machine_->observers.push_back(observer);
    own_.push_back(observer);
    // The machine is held weakly, so ending a subscription after every centre is gone only clears
    // the flag.
    return Subscription([machine = std::weak_ptr(machine_), observer] {
        observer->active = false;
        if (auto current = machine.lock())
            std::erase(current->observers, observer);
    });
}

std::shared_ptr<FakeDistributedNotificationCenter> FakeDistributedNotificationCenter::otherProcess() const
{
    return std::shared_ptr<FakeDistributedNotificationCenter>(new FakeDistributedNotificationCenter(machine_));
}

size_t FakeDistributedNotificationCenter::observerCount(const std::string& name) const
{
    return std::count_if(own_.begin(), own_.end(), [&](const std::weak_ptr<Observer>& entry) {
        auto observer = entry.lock();
        return observer && observer->active && observer->name == name;
    });
}

}  // namespace murel::testing
