/*
 * Helpers for tests of D-Bus services that expect the system bus. PrivateSystemBus writes a bus
 * configuration of type system into a temporary folder, starts dbus-daemon on it and keeps the
 * address the daemon prints as its first output line. waitForOwner and call each open their own
 * authenticated connection to that address and close it before returning. MockService runs
 * python-dbusmock as a child pointed at such a bus, and dbusmockAvailable tells whether the module
 * can be imported. available() must be true before address(), waitForOwner or call are used.
 */
#pragma once

#include "fakes/TemporaryFolder.h"
#include "fakes/ChildProcess.h"
#include "fakes/ScopedEnvironment.h"
#include "fakes/WaitUntil.h"

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

namespace murel::testing {

// A private bus set up like the machine's system bus (its own socket, every peer allowed), for
// services that live there. available() is false when the machine has no dbus-daemon.
class PrivateSystemBus {
public:
    PrivateSystemBus()
    {
        // The socket lies in the temporary folder and the default policy allows every user, name
        // and message, so any test peer can own names and call methods.
        auto config = folder_.write("system.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>system</type><listen>unix:path="
                + (folder_.path() / "socket").string()
                + "</listen><auth>EXTERNAL</auth>"
                  "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/><allow send_type=\"method_call\"/>"
                  "<allow send_type=\"signal\"/><allow send_requested_reply=\"true\"/><allow receive_type=\"method_call\"/>"
                  "<allow receive_type=\"signal\"/><allow receive_requested_reply=\"true\"/></policy></busconfig>\n");
        // --print-address=1 makes the daemon write its address to descriptor 1, the pipe readLine
        // reads; --nofork keeps it the child that ChildProcess signals.
        daemon_.emplace(std::vector<std::string> {"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"},
            ChildProcess::Options {.pipeOutput = true});
        // A daemon that cannot start leaves address_ unset or empty, which available() reports as
        // false.
        if (daemon_->started())
            address_ = daemon_->readLine();
    }

    bool available() const { return address_ && !address_->empty(); }
    const std::string& address() const { return *address_; }

    // Whether name has an owner on this bus, waiting for it up to limitSeconds.
    bool waitForOwner(const std::string& name, double limitSeconds = 10) const
    {
        // MESSAGE_BUS_CONNECTION makes GIO register with the bus, so the connection can query the
        // bus daemon itself.
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address_->c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr, nullptr,
            nullptr);
        if (!connection)
            return false;
        // A failed or timed-out query, each limited to 1000 ms, counts as no owner yet, so polling
        // goes on until the limit.
        auto owned = [&] {
            GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
            gboolean has = FALSE;
            if (reply) {
                g_variant_get(reply, "(b)", &has);
                g_variant_unref(reply);
            }
            return has == TRUE;
        };
        // Polls every 20 ms; the connection is closed and released whether or not the name
        // appeared.
        bool found = waitUntil(owned, Duration(limitSeconds), sleeping(std::chrono::milliseconds(20)));
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        return found;
    }

    // Calls a method on this bus and waits for the reply; false when it failed.
    bool call(const char* name, const char* path, const char* interface, const char* method, GVariant* parameters) const
    {
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address_->c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr, nullptr,
            nullptr);
        // GDBus call_sync consumes a floating parameters value, so on this early return it is sunk
        // and released here: the caller hands parameters over in either case.
        if (!connection) {
            g_variant_unref(g_variant_ref_sink(parameters));
            return false;
        }
        // No reply type is checked; any reply within 5000 ms counts as success and is released at
        // once.
        GVariant* reply = g_dbus_connection_call_sync(connection, name, path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, nullptr);
        if (reply)
            g_variant_unref(reply);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        return reply != nullptr;
    }

private:
    // Declared first so the folder exists before the configuration is written and is destroyed
    // only after the daemon has been signalled and reaped.
    TemporaryFolder folder_;
    std::optional<ChildProcess> daemon_;
    std::optional<std::string> address_;
};

// A python-dbusmock template serving on a bus; Debian's modules need Debian's interpreter.
class MockService {
public:
    // env sets DBUS_SYSTEM_BUS_ADDRESS for the mock alone, so --system makes it serve on this
    // private bus; parameters is passed on as given, "{}" by default.
    MockService(const PrivateSystemBus& bus, const std::string& templateName, const std::string& parameters = "{}")
        : process_({"env", "DBUS_SYSTEM_BUS_ADDRESS=" + bus.address(), "/usr/bin/python3", "-m", "dbusmock", "--system", "--template", templateName,
              "--parameters", parameters},
              {.pipeOutput = true})
    {
    }
    bool started() const { return process_.started(); }

private:
    // The mock is sent SIGTERM and reaped when the MockService goes.
    ChildProcess process_;
};

// system() returns 0 only when the import succeeds; all of its output is discarded.
inline bool dbusmockAvailable() { return std::system("/usr/bin/python3 -c 'import dbusmock' >/dev/null 2>&1") == 0; }

}  // namespace murel::testing
