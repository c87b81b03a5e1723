/*
 * Joins the machine's distributed centre with a local observer list. post goes to the machine when
 * there is one and otherwise to local observers. observe registers on both, so one callback hears
 * machine posts and local posts alike. Local delivery is always queued on the main scheduler,
 * never run inline.
 */
#include "saver/SaverNotificationCenter.h"

#include "platform/Scheduler.h"

#include <algorithm>

namespace murel {

SaverNotificationCenter::SaverNotificationCenter(std::shared_ptr<DistributedNotificationCenter> machine)
    : machine_(std::move(machine))
{
}

void SaverNotificationCenter::post(const std::string& name)
{
    if (machine_)
        machine_->post(name);
    else
        postLocally(name);
}

Subscription SaverNotificationCenter::observe(const std::string& name, std::function<void()> callback)
{
    // Observers are shared so that queued deliveries and the subscription can both see active turn
    // false after cancelling.
    auto observer = std::make_shared<Observer>(Observer {name, callback, true});
    observers_->push_back(observer);
    auto fromMachine = std::make_shared<Subscription>(machine_ ? machine_->observe(name, callback) : Subscription());
    // Cancelling clears active first, which drops deliveries already queued, then ends the machine
    // subscription. The entry is erased only if the list still exists.
    return Subscription([observers = std::weak_ptr(observers_), observer, fromMachine] {
        observer->active = false;
        fromMachine->reset();
        if (auto list = observers.lock())
            std::erase(*list, observer);
    });
}

void SaverNotificationCenter::postLocally(const std::string& name)
{
    // Each matching observer gets its own queued closure, and active is checked when that closure
    // runs, not when the post is made.
    for (const auto& observer : *observers_)
        if (observer->name == name)
            mainScheduler().post([observer] {
                if (observer->active)
                    observer->callback();
            });
}

void SaverNotificationCenter::relay(SystemEventSource& source, SystemEvent event, std::string name)
{
    // Every call adds a separate subscription, so relaying the same event twice posts name twice
    // per notice.
    relays_.push_back(source.observe(event, [this, name] { postLocally(name); }));
}

}  // namespace murel
