/*
 * GDBus helpers for the Linux machine readers: a private bus connection, a proxy for a service, a
 * signal subscription that reaches a relay only while it lives, and typed reads of a proxy's
 * cached properties. A null connection or proxy gives an empty result instead of an error.
 */
#include "linux/machine/MachineBus.h"

#include "linux/machine/SystemEventRelay.h"

namespace murel::Linux {

BusConnection connectToBus(GBusType type)
{
    // With no address for this bus type there is no connection.
    GLibOwned<char> address(g_dbus_address_get_for_bus_sync(type, nullptr, nullptr));
    if (!address)
        return nullptr;
    // MESSAGE_BUS_CONNECTION makes GDBus register with the bus daemon, as a bus client must;
    // AUTHENTICATION_CLIENT runs the client side of the handshake.
    auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address.get(), flags, nullptr, nullptr, nullptr);
    if (connection)
        g_dbus_connection_set_exit_on_close(connection, FALSE);
    return BusConnection(connection);
}

BusProxy watchService(GDBusConnection* connection, const char* name, const char* path, const char* interface)
{
    if (!connection)
        return {};
    // DO_NOT_AUTO_START keeps the proxy from activating the service; if creation fails, the proxy
    // is empty.
    return BusProxy::adopt(g_dbus_proxy_new_sync(connection, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr, name, path, interface, nullptr, nullptr));
}

namespace {

struct SignalTarget {
    std::weak_ptr<SystemEventRelay> relay;
    RelaySignalHandler handler;
};

using TargetData = CallbackData<SignalTarget>;

// Locks the relay on each signal and skips the handler once the relay is gone.
void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* parameters, gpointer data)
{
    const SignalTarget& target = TargetData::of(data);
    if (auto relay = target.relay.lock())
        target.handler(*relay, signal, parameters);
}

}  // namespace

guint subscribeSignal(GDBusConnection* connection, const char* sender, const char* interface, const char* member, const char* path,
    const std::shared_ptr<SystemEventRelay>& relay, RelaySignalHandler handler)
{
    if (!connection)
        return 0;
    // GDBus owns the SignalTarget from here on, and TargetData::destroy frees it when the
    // subscription is dropped; 0 means nothing was subscribed.
    return g_dbus_connection_signal_subscribe(connection, sender, interface, member, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal,
        TargetData::handOver(std::make_unique<SignalTarget>(SignalTarget {relay, handler})), TargetData::destroy);
}

std::optional<bool> cachedBool(GDBusProxy* proxy, const char* property)
{
    if (!proxy)
        return std::nullopt;
    GLibOwned<GVariant> value(g_dbus_proxy_get_cached_property(proxy, property));
    // A missing property and one of another type both read as absent.
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN))
        return std::nullopt;
    return bool(g_variant_get_boolean(value.get()));
}

std::optional<std::string> cachedString(GDBusProxy* proxy, const char* property)
{
    if (!proxy)
        return std::nullopt;
    GLibOwned<GVariant> value(g_dbus_proxy_get_cached_property(proxy, property));
    // As in cachedBool: absent, or of another type, gives no value.
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING))
        return std::nullopt;
    return std::string(g_variant_get_string(value.get(), nullptr));
}

}  // namespace murel::Linux
