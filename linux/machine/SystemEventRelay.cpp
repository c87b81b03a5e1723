/*
 * Observers each wait for one notice kind; raise posts one call per matching observer to the main
 * scheduler, and ending a subscription deactivates the observer and drops it from the shared list.
 */
#include "linux/machine/SystemEventRelay.h"

#include "platform/Scheduler.h"

namespace murel::Linux {

struct SystemEventRelay::Observer {
    SystemEvent event;
    std::function<void()> callback;
    bool active = true;
};

Subscription SystemEventRelay::observe(SystemEvent event, std::function<void()> callback)
{
    auto observer = std::make_shared<Observer>(Observer {event, std::move(callback)});
    observers_->push_back(observer);
    // The list is held weakly, so ending a subscription after the relay is gone only marks its
    // observer inactive.
    return Subscription([list = std::weak_ptr(observers_), observer] {
        observer->active = false;
        if (auto observers = list.lock())
            std::erase(*observers, observer);
    });
}

void SystemEventRelay::raise(SystemEvent event)
{
    for (const auto& observer : *observers_) {
        if (observer->event != event)
            continue;
        mainScheduler().post([observer] {
            // Checked when the posted call runs, so a subscription ended between raise and
            // delivery gets nothing.
            if (observer->active)
                observer->callback();
        });
    }
}

bool SystemEventRelay::hasObservers() const { return !observers_->empty(); }

}  // namespace murel::Linux
