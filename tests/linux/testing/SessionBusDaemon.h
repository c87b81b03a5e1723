#pragma once

#include "fakes/ChildProcess.h"
#include "fakes/ScopedEnvironment.h"
#include "fakes/WaitUntil.h"

#include <glib.h>

#include <optional>
#include <string>

namespace murel::testing {

// A private D-Bus session bus for one test: dbus-daemon is started here and killed when this
// goes. available() is false when the machine has no dbus-daemon.
class SessionBusDaemon {
public:
    SessionBusDaemon()
    {
        if (daemon_.started())
            address_ = daemon_.readLine();
    }

    bool available() const { return address_ && !address_->empty(); }
    const std::string& address() const { return *address_; }

private:
    // The daemon prints its address once it listens; a daemon that cannot start prints none.
    ChildProcess daemon_ {{"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {.pipeOutput = true}};
    std::optional<std::string> address_;
};

// Iterates GLib's default main context until done() or a real-time limit passes.
template<typename Done>
bool iterateMainContextUntil(Done done, double limitSeconds = 5)
{
    return waitUntil(done, Duration(limitSeconds), [] {
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    });
}

}  // namespace murel::testing
