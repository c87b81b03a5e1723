/*
 * Turns each change the accessibility preferences report into an accessibility notice on its own
 * relay, which observers subscribe to; isReduced reads the current value on demand.
 */
#include "linux/machine/ReduceMotionSetting.h"

#include "linux/clock/GSettingsAccessibility.h"

namespace murel::Linux {

ReduceMotionSetting::ReduceMotionSetting() : ReduceMotionSetting(std::make_shared<GSettingsAccessibility>()) {}

ReduceMotionSetting::ReduceMotionSetting(std::shared_ptr<AccessibilityPreferences> preferences) : preferences_(std::move(preferences))
{
    // The handler holds the relay only weakly, so it raises nothing once this source and its relay
    // are gone.
    std::weak_ptr<SystemEventRelay> relay = relay_;
    preferences_->setChangeHandler([relay] {
        if (auto alive = relay.lock())
            alive->raise(SystemEvent::accessibilityDisplayOptionsDidChange);
    });
}

ReduceMotionSetting::~ReduceMotionSetting() { preferences_->setChangeHandler(nullptr); }

Subscription ReduceMotionSetting::observe(SystemEvent event, std::function<void()> callback) { return relay_->observe(event, std::move(callback)); }

bool ReduceMotionSetting::isReduced() const { return preferences_->current().reduceMotion; }

}  // namespace murel::Linux
