#pragma once

#include "linux/base/GLibOwnership.h"

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

namespace murel::Linux {

// Closes a connection of our own as soon as its owner lets it go: GDBus may hold it a while longer.
struct BusConnectionClose {
    void operator()(GDBusConnection* connection) const
    {
        auto reference = GObjectRef<GDBusConnection>::adopt(connection);
        g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
    }
};
using BusConnection = std::unique_ptr<GDBusConnection, BusConnectionClose>;
using BusProxy = GObjectRef<GDBusProxy>;

// A connection of our own to the bus the environment names, found as GIO finds it
// (DBUS_SYSTEM_BUS_ADDRESS, DBUS_SESSION_BUS_ADDRESS or the default socket); nullptr without
// one. Never the process's shared connection, so a test can point each backend at its own bus.
BusConnection connectToBus(GBusType type);

// A proxy that follows a service's properties while it runs and reads none while it does
// not; never starts the service. None without a connection.
BusProxy watchService(GDBusConnection* connection, const char* name, const char* path, const char* interface);

// Subscribes to a signal for as long as relay lives: the callback gets the relay, or is not
// called once it is gone (GDBus may still dispatch after unsubscribing).
class SystemEventRelay;
using RelaySignalHandler = void (*)(SystemEventRelay& relay, const gchar* signal, GVariant* parameters);
guint subscribeSignal(GDBusConnection* connection, const char* sender, const char* interface, const char* member, const char* path,
    const std::shared_ptr<SystemEventRelay>& relay, RelaySignalHandler handler);

std::optional<bool> cachedBool(GDBusProxy* proxy, const char* property);
std::optional<std::string> cachedString(GDBusProxy* proxy, const char* property);

}  // namespace murel::Linux
