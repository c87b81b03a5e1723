/*
 * Keeps observers in a shared list; raise calls the callbacks that match the event, and cancelling
 * a Subscription removes only its own entry.
 */
#include "fakes/FakeSystemEventSource.h"

namespace murel::testing {

Subscription FakeSystemEventSource::observe(SystemEvent event, std::function<void()> callback)
{
    auto observer = std::make_shared<Observer>(Observer {event, std::move(callback)});
    observers_->push_back(observer);
    // The list is held weakly, so ending a subscription after the source is gone does nothing.
    return Subscription([list = std::weak_ptr(observers_), observer] {
        if (auto observers = list.lock())
            std::erase(*observers, observer);
    });
}

void FakeSystemEventSource::raise(SystemEvent event)
{
    // Iterates a copy, so callbacks may subscribe or unsubscribe while the event is delivered.
    auto snapshot = *observers_;
    for (const auto& observer : snapshot)
        if (observer->event == event)
            observer->callback();
}

size_t FakeSystemEventSource::observerCount() const { return observers_->size(); }

}  // namespace murel::testing
