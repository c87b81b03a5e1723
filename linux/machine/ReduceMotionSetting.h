#pragma once

#include "linux/machine/SystemEventRelay.h"
#include "platform/AccessibilityPreferences.h"
#include "platform/SystemEventSource.h"

#include <memory>

namespace murel::Linux {

// The desktop's reduced-motion choice as a notice source of the system monitor: tells of each
// change of the accessibility preferences as an accessibility notice. Main thread.
class ReduceMotionSetting final : public SystemEventSource {
public:
    // Reads the desktop's own preferences (GSettings).
    ReduceMotionSetting();
    // Takes over the preferences' change handler.
    explicit ReduceMotionSetting(std::shared_ptr<AccessibilityPreferences> preferences);
    ~ReduceMotionSetting() override;
    ReduceMotionSetting(const ReduceMotionSetting&) = delete;
    ReduceMotionSetting& operator=(const ReduceMotionSetting&) = delete;

    Subscription observe(SystemEvent event, std::function<void()> callback) override;

    bool isReduced() const;

private:
    std::shared_ptr<AccessibilityPreferences> preferences_;
    std::shared_ptr<SystemEventRelay> relay_ = std::make_shared<SystemEventRelay>();
};

}  // namespace murel::Linux
