#pragma once

#include "platform/SystemEventSource.h"
#include "platform/linux/SystemEventRelay.h"

#include <gio/gio.h>

#include <memory>

namespace murel::Linux {

// The desktop's reduced-motion choice: GSettings "org.gnome.desktop.interface" key
// "enable-animations" turned off. Tells of each change of that key as an accessibility notice.
// Where the schema is not installed it tells of nothing and motion is never reduced. Main thread.
class ReduceMotionSetting final : public SystemEventSource {
public:
    ReduceMotionSetting();
    // The schema looked up in source (none: not installed), its values kept in backend (nullptr:
    // the desktop's own).
    ReduceMotionSetting(GSettingsSchemaSource* source, GSettingsBackend* backend);
    ~ReduceMotionSetting() override;
    ReduceMotionSetting(const ReduceMotionSetting&) = delete;
    ReduceMotionSetting& operator=(const ReduceMotionSetting&) = delete;

    Subscription observe(SystemEvent event, std::function<void()> callback) override;

    bool isReduced() const;
    bool hasSchema() const { return settings_ != nullptr; }

private:
    std::shared_ptr<SystemEventRelay> relay_ = std::make_shared<SystemEventRelay>();
    GSettings* settings_ = nullptr;
};

}  // namespace murel::Linux
