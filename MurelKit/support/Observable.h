#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace murel {

// Ends an observation when destroyed or reset.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> end) : end_(std::move(end)) {}
    Subscription(Subscription&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            reset();
            end_ = std::exchange(other.end_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset()
    {
        if (auto end = std::exchange(end_, nullptr))
            end();
    }

private:
    std::function<void()> end_;
};

// Tells its observers that something changed. Observers added or removed while it notifies
// take effect from the next notification; a removed observer is never called again.
class ChangeSignal {
public:
    ChangeSignal() : observers_(std::make_shared<std::vector<std::shared_ptr<Observer>>>()) {}
    ChangeSignal(const ChangeSignal&) = delete;
    ChangeSignal& operator=(const ChangeSignal&) = delete;

    Subscription subscribe(std::function<void()> observer)
    {
        auto entry = std::make_shared<Observer>(Observer {std::move(observer), true});
        observers_->push_back(entry);
        return Subscription([list = std::weak_ptr(observers_), entry] {
            entry->active = false;
            if (auto observers = list.lock())
                std::erase(*observers, entry);
        });
    }

    void notify()
    {
        auto snapshot = *observers_;
        for (auto& entry : snapshot)
            if (entry->active)
                entry->function();
    }

private:
    struct Observer {
        std::function<void()> function;
        bool active;
    };
    std::shared_ptr<std::vector<std::shared_ptr<Observer>>> observers_;
};

// A value that tells its observers only when it really changes.
template<typename Value>
class Observable {
public:
    explicit Observable(Value initial = Value {}) : value_(std::move(initial)) {}

    const Value& get() const { return value_; }
    operator const Value&() const { return value_; }

    // Returns whether the value changed (and observers were told).
    bool set(Value value)
    {
        if (value == value_)
            return false;
        value_ = std::move(value);
        changed_.notify();
        return true;
    }

    Subscription observe(std::function<void(const Value&)> observer)
    {
        return changed_.subscribe([this, observer = std::move(observer)] { observer(value_); });
    }
    ChangeSignal& signal() { return changed_; }

private:
    Value value_;
    ChangeSignal changed_;
};

// One-shot change tracking: calls onChange once, at the first change of any of the signals,
// then stops tracking. Resetting the returned subscription stops it earlier.
inline Subscription trackNextChange(std::initializer_list<ChangeSignal*> signals, std::function<void()> onChange)
{
    struct State {
        std::vector<Subscription> subscriptions;
        std::function<void()> onChange;
    };
    auto state = std::make_shared<State>();
    state->onChange = std::move(onChange);
    std::weak_ptr<State> weakState = state;
    for (ChangeSignal* signal : signals) {
        state->subscriptions.push_back(signal->subscribe([weakState] {
            auto current = weakState.lock();
            if (!current || !current->onChange)
                return;
            auto callback = std::exchange(current->onChange, nullptr);
            auto ended = std::move(current->subscriptions);
            callback();
        }));
    }
    return Subscription([state] {
        state->onChange = nullptr;
        state->subscriptions.clear();
    });
}

}  // namespace murel
