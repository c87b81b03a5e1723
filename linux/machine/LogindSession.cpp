/*
 * Follows our logind session on the system bus and relays sleep, activity and lock changes as
 * SystemEvents. The constructor subscribes to the manager's PrepareForSleep signal, asks logind
 * for the session's object path and connects a proxy for it. The proxy's signals and property
 * changes reach the static handlers with this as their data. Each step returns early on failure
 * and leaves the later ones unset. The destructor removes the handlers and the subscription.
 */
#include "linux/machine/LogindSession.h"

#include <cstdlib>
#include <cstring>

namespace murel::Linux {

namespace {

constexpr const char* logindName = "org.freedesktop.login1";
constexpr const char* managerPath = "/org/freedesktop/login1";
constexpr const char* managerInterface = "org.freedesktop.login1.Manager";
constexpr const char* sessionInterface = "org.freedesktop.login1.Session";

// Calls GetSession with a 2000 ms timeout and without starting logind, asking for "auto" when
// XDG_SESSION_ID is unset or empty; any error or timeout gives no path.
std::optional<std::string> sessionPath(GDBusConnection* connection)
{
    const char* id = std::getenv("XDG_SESSION_ID");
    GLibOwned<GVariant> reply(g_dbus_connection_call_sync(connection, logindName, managerPath, managerInterface, "GetSession",
        g_variant_new("(s)", id && *id ? id : "auto"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr));
    if (!reply)
        return std::nullopt;
    const gchar* path = nullptr;
    // "&o" borrows the path from reply, so it is copied into a string before reply is freed.
    g_variant_get(reply.get(), "(&o)", &path);
    return std::string(path);
}

}  // namespace

LogindSession::LogindSession() : connection_(connectToBus(G_BUS_TYPE_SYSTEM))
{
    if (!connection_)
        return;
    sleepSubscription_ = subscribeSignal(connection_.get(), logindName, managerInterface, "PrepareForSleep", managerPath, relay_,
        [](SystemEventRelay& relay, const gchar*, GVariant* parameters) {
            // A signal of any other shape is ignored.
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
                return;
            gboolean sleeping = FALSE;
            g_variant_get(parameters, "(b)", &sleeping);
            // True means the machine is about to sleep; false means it has woken.
            relay.raise(sleeping ? SystemEvent::screensDidSleep : SystemEvent::screensDidWake);
        });
    auto path = sessionPath(connection_.get());
    if (!path)
        return;
    session_ = watchService(connection_.get(), logindName, path->c_str(), sessionInterface);
    if (!session_)
        return;
    // The handlers get this as a raw pointer, so the destructor must disconnect them.
    g_signal_connect(session_.get(), "g-signal", G_CALLBACK(onSessionSignal), this);
    g_signal_connect(session_.get(), "g-properties-changed", G_CALLBACK(onSessionProperties), this);
}

LogindSession::~LogindSession()
{
    // Removes every handler that has this as its data, which covers both connects.
    if (session_)
        g_signal_handlers_disconnect_by_data(session_.get(), this);
    if (sleepSubscription_)
        g_dbus_connection_signal_unsubscribe(connection_.get(), sleepSubscription_);
}

Subscription LogindSession::observe(SystemEvent event, std::function<void()> callback) { return relay_->observe(event, std::move(callback)); }

bool LogindSession::isLocked() { return cachedBool(session_.get(), "LockedHint").value_or(false); }

void LogindSession::onSessionSignal(GDBusProxy*, const gchar*, const gchar* signal, GVariant*, gpointer self)
{
    auto& relay = *static_cast<LogindSession*>(self)->relay_;
    // Any other session signal is ignored.
    if (std::strcmp(signal, "Lock") == 0)
        relay.raise(SystemEvent::screenIsLocked);
    else if (std::strcmp(signal, "Unlock") == 0)
        relay.raise(SystemEvent::screenIsUnlocked);
}

// Lockers that lock by themselves only set LockedHint, without any Lock request: a change of
// it is a lock or unlock notice too.
void LogindSession::onSessionProperties(GDBusProxy*, GVariant* changed, const gchar* const*, gpointer self)
{
    auto& relay = *static_cast<LogindSession*>(self)->relay_;
    gboolean value = FALSE;
    // Active and LockedHint are looked up separately, so one notice can raise both events.
    if (g_variant_lookup(changed, "Active", "b", &value))
        relay.raise(value ? SystemEvent::sessionDidBecomeActive : SystemEvent::sessionDidResignActive);
    if (g_variant_lookup(changed, "LockedHint", "b", &value))
        relay.raise(value ? SystemEvent::screenIsLocked : SystemEvent::screenIsUnlocked);
}

}  // namespace murel::Linux
