#include "linux/machine/MachineBus.h"

#include "linux/machine/SystemEventRelay.h"

namespace murel::Linux {

BusConnection connectToBus(GBusType type)
{
    gchar* address = g_dbus_address_get_for_bus_sync(type, nullptr, nullptr);
    if (!address)
        return nullptr;
    auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
    g_free(address);
    if (connection)
        g_dbus_connection_set_exit_on_close(connection, FALSE);
    return BusConnection(connection);
}

BusProxy watchService(GDBusConnection* connection, const char* name, const char* path, const char* interface)
{
    if (!connection)
        return nullptr;
    return BusProxy(g_dbus_proxy_new_sync(connection, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr, name, path, interface, nullptr, nullptr));
}

namespace {

struct SignalTarget {
    std::weak_ptr<SystemEventRelay> relay;
    RelaySignalHandler handler;
};

void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* parameters, gpointer data)
{
    auto* target = static_cast<SignalTarget*>(data);
    if (auto relay = target->relay.lock())
        target->handler(*relay, signal, parameters);
}

void destroyTarget(gpointer data) { delete static_cast<SignalTarget*>(data); }

}  // namespace

guint subscribeSignal(GDBusConnection* connection, const char* sender, const char* interface, const char* member, const char* path,
    const std::shared_ptr<SystemEventRelay>& relay, RelaySignalHandler handler)
{
    if (!connection)
        return 0;
    return g_dbus_connection_signal_subscribe(connection, sender, interface, member, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal,
        new SignalTarget {relay, handler}, destroyTarget);
}

std::optional<bool> cachedBool(GDBusProxy* proxy, const char* property)
{
    if (!proxy)
        return std::nullopt;
    GVariant* value = g_dbus_proxy_get_cached_property(proxy, property);
    if (!value)
        return std::nullopt;
    std::optional<bool> result;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        result = g_variant_get_boolean(value);
    g_variant_unref(value);
    return result;
}

std::optional<std::string> cachedString(GDBusProxy* proxy, const char* property)
{
    if (!proxy)
        return std::nullopt;
    GVariant* value = g_dbus_proxy_get_cached_property(proxy, property);
    if (!value)
        return std::nullopt;
    std::optional<std::string> result;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        result = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    return result;
}

}  // namespace murel::Linux
