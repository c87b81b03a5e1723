#pragma once

#include "linux/machine/MachineBus.h"
#include "linux/machine/SystemEventRelay.h"
#include "platform/ScreenLock.h"
#include "platform/SystemEventSource.h"

namespace murel::Linux {

// Our login session as logind on the system bus tells of it: sleep (PrepareForSleep), the
// session's Active property, its Lock and Unlock requests and its LockedHint. The session is
// XDG_SESSION_ID's, else logind's "auto". Without bus, logind or session it tells of nothing
// and the screen reads unlocked. Main thread.
class LogindSession final : public SystemEventSource, public ScreenLock {
public:
    LogindSession();
    ~LogindSession() override;
    LogindSession(const LogindSession&) = delete;
    LogindSession& operator=(const LogindSession&) = delete;

    Subscription observe(SystemEvent event, std::function<void()> callback) override;
    // The session's LockedHint, which screen lockers set once the lock holds.
    bool isLocked() override;

    bool hasSession() const { return bool(session_); }

private:
    static void onSessionSignal(GDBusProxy*, const gchar* sender, const gchar* signal, GVariant*, gpointer self);
    static void onSessionProperties(GDBusProxy*, GVariant* changed, const gchar* const* invalidated, gpointer self);

    std::shared_ptr<SystemEventRelay> relay_ = std::make_shared<SystemEventRelay>();
    BusConnection connection_;
    BusProxy session_;
    guint sleepSubscription_ = 0;
};

}  // namespace murel::Linux
