#pragma once

#include "linux/machine/MachineBus.h"
#include "linux/machine/SystemEventRelay.h"
#include "platform/SystemEventSource.h"

namespace murel::Linux {

// The session's screen saver as org.freedesktop.ScreenSaver on the session bus tells of it:
// ActiveChanged from the owner of that name. Without a bus it tells of nothing. Main thread.
class ScreenSaverService final : public SystemEventSource {
public:
    ScreenSaverService();
    ~ScreenSaverService() override;
    ScreenSaverService(const ScreenSaverService&) = delete;
    ScreenSaverService& operator=(const ScreenSaverService&) = delete;

    Subscription observe(SystemEvent event, std::function<void()> callback) override;

private:
    std::shared_ptr<SystemEventRelay> relay_ = std::make_shared<SystemEventRelay>();
    BusConnection connection_;
    guint subscription_ = 0;
};

}  // namespace murel::Linux
