#pragma once

#include "linux/machine/SystemEventRelay.h"
#include "platform/SystemEventSource.h"
#include "support/Task.h"

#include <memory>
#include <optional>

namespace murel::Linux {

// The X display's screen saver and screen power: MIT-SCREEN-SAVER notify events (what the X
// server's own blanking and X screen saver daemons raise) and the DPMS power level, which X
// tells of no change of and is asked every dpmsPollInterval. Without a display (DISPLAY) or an
// extension it tells of nothing from it. Main thread.
class X11ScreenSaverEvents final : public SystemEventSource {
public:
    static constexpr Duration dpmsPollInterval {2.0};

    X11ScreenSaverEvents();
    ~X11ScreenSaverEvents() override;
    X11ScreenSaverEvents(const X11ScreenSaverEvents&) = delete;
    X11ScreenSaverEvents& operator=(const X11ScreenSaverEvents&) = delete;

    Subscription observe(SystemEvent event, std::function<void()> callback) override;

    bool hasDisplay() const;
    bool hasScreenSaverExtension() const { return screenSaverEventBase_.has_value(); }
    bool hasDPMS() const { return dpms_; }

private:
    void drainEvents();
    void pollDPMS();

    struct Display;
    std::unique_ptr<Display> display_;
    std::shared_ptr<SystemEventRelay> relay_ = std::make_shared<SystemEventRelay>();
    std::optional<int> screenSaverEventBase_;
    bool dpms_ = false;
    bool screensAsleep_ = false;
    unsigned watch_ = 0;
    std::optional<Task> dpmsTask_;
    Liveness liveness_;
};

}  // namespace murel::Linux
