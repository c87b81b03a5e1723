/*
 * Posts and observes named notifications as D-Bus signals on one bus connection or, when no
 * connection could be made, through a list of observers kept in this process. The connection is
 * made once at construction, and post and observe each branch on whether it exists. Each observer
 * is shared between its subscription's cancel function and the delivery path, and its active flag,
 * cleared on cancel, stops callbacks that are already queued. State is held by shared pointer and
 * the cancel functions hold it weakly, while the State destructor unsubscribes whatever signal
 * subscriptions are still open, then flushes and closes the connection.
 */
#include "linux/base/DBusNotificationCenter.h"

#include "linux/base/GLibOwnership.h"
#include "platform/Scheduler.h"
#include "support/MurelKit.h"

#include <gio/gio.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace murel::Linux {

namespace {

Logger log() { return MurelKit::logger("Notifications"); }

struct Observer {
    std::string name;
    std::function<void()> callback;
    // Cleared when the subscription ends and checked only when the queued work runs, so a callback
    // queued before the end is skipped.
    std::atomic<bool> active {true};
};

// Observers run on the main queue, and not once their subscription has ended.
void deliver(const std::shared_ptr<Observer>& observer)
{
    // The lambda holds its own shared pointer, so the observer outlives both its subscription and
    // the signal's user data until this work has run.
    mainScheduler().post([observer] {
        if (observer->active.load())
            observer->callback();
    });
}

using ObserverData = CallbackData<std::shared_ptr<Observer>>;

void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data)
{
    // The bus already matched the name as the first argument; anything else is not ours.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)")))
        return;
    // data is the shared pointer handed over in observe; GLib keeps it until ObserverData::destroy
    // runs once the signal is unsubscribed.
    deliver(ObserverData::of(data));
}

void logMissingBusOnce(const std::string& reason)
{
    // Static, so it is shared by every centre: only the first failed connection in the process is
    // logged.
    static std::atomic<bool> logged {false};
    if (!logged.exchange(true))
        log().error("no session bus, distributed notifications stay within this process: {}", reason);
}

GObjectRef<GDBusConnection> connect(const std::optional<std::string>& busAddress)
{
    GLibOwned<GError> error;
    // An explicit address is copied so that both branches yield a string to g_free; otherwise the
    // session bus address is looked up, which fills error on failure.
    GLibOwned<char> address(busAddress ? g_strdup(busAddress->c_str()) : g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, outParameter(error)));
    GObjectRef<GDBusConnection> connection;
    if (address) {
        // MESSAGE_BUS_CONNECTION makes GDBus register with the bus daemon, so the connection gets
        // a unique name on the bus.
        auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        connection = GObjectRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(address.get(), flags, nullptr, nullptr, outParameter(error)));
    }
    // Either failure leaves this centre local only.
    if (!connection)
        logMissingBusOnce(error ? error->message : "no address");
    return connection;
}

}  // namespace

struct DBusNotificationCenter::State {
    GObjectRef<GDBusConnection> connection;  // absent: within this process only
    std::mutex lock;
    std::set<guint> signalSubscriptions;
    std::vector<std::shared_ptr<Observer>> localObservers;

    ~State()
    {
        // A local-only centre holds no subscriptions to undo.
        if (!connection)
            return;
        for (guint subscription : signalSubscriptions)
            g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
        // Posts are sent by GDBus's own thread: let them leave before the connection goes.
        g_dbus_connection_flush_sync(connection.get(), nullptr, nullptr);
        g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    }
};

DBusNotificationCenter::DBusNotificationCenter() : state_(std::make_shared<State>())
{
    state_->connection = connect(std::nullopt);
}

DBusNotificationCenter::DBusNotificationCenter(const std::string& busAddress) : state_(std::make_shared<State>())
{
    state_->connection = connect(busAddress);
}

DBusNotificationCenter::~DBusNotificationCenter() = default;

bool DBusNotificationCenter::isConnected() const { return bool(state_->connection); }

void DBusNotificationCenter::post(const std::string& name)
{
    // Matching observers are collected under the lock and delivered after it is released, so
    // nothing is posted to the main queue while the lock is held.
    if (!state_->connection) {
        std::vector<std::shared_ptr<Observer>> matching;
        {
            std::lock_guard guard(state_->lock);
            for (const auto& observer : state_->localObservers)
                if (observer->name == name)
                    matching.push_back(observer);
        }
        for (const auto& observer : matching)
            deliver(observer);
        return;
    }
    // A GVariant "s" string must be valid UTF-8, so other names are refused here rather than
    // handed to g_variant_new.
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
        log().error("not posting a notification whose name is not UTF-8");
        return;
    }
    GLibOwned<GError> error;
    // The signal has no destination, so it is a broadcast; observers are picked out by their match
    // on the first argument.
    if (!g_dbus_connection_emit_signal(
            state_->connection.get(), nullptr, objectPath, interfaceName, signalName, g_variant_new("(s)", name.c_str()), outParameter(error)))
        log().error("cannot post {}: {}", name, error->message);
}

Subscription DBusNotificationCenter::observe(const std::string& name, std::function<void()> callback)
{
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->callback = std::move(callback);
    // Held weakly, so ending a subscription after the centre is gone only clears the observer's
    // flag.
    std::weak_ptr<State> weakState = state_;

    if (!state_->connection) {
        std::lock_guard guard(state_->lock);
        state_->localObservers.push_back(observer);
        return Subscription([weakState, observer] {
            observer->active = false;
            if (auto state = weakState.lock()) {
                std::lock_guard guard(state->lock);
                std::erase(state->localObservers, observer);
            }
        });
    }

    // Signals are dispatched on the main context of the subscribing thread; delivery then hops
    // to the main queue.
    guint subscription = g_dbus_connection_signal_subscribe(state_->connection.get(), nullptr, interfaceName, signalName, objectPath,
        name.c_str(), G_DBUS_SIGNAL_FLAGS_NONE, onSignal, ObserverData::handOver(std::make_unique<std::shared_ptr<Observer>>(observer)),
        ObserverData::destroy);
    {
        // Recorded so that the State destructor can unsubscribe whatever is still open.
        std::lock_guard guard(state_->lock);
        state_->signalSubscriptions.insert(subscription);
    }
    return Subscription([weakState, observer, subscription] {
        observer->active = false;
        if (auto state = weakState.lock()) {
            std::lock_guard guard(state->lock);
            // Erasing first means a second cancel of the same subscription does nothing and never
            // unsubscribes the id twice.
            if (state->signalSubscriptions.erase(subscription) > 0)
                g_dbus_connection_signal_unsubscribe(state->connection.get(), subscription);
        }
    });
}

}  // namespace murel::Linux
