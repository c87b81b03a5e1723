#include "MurelSaverExtension.h"

#include "stage/LookGuard.h"

#include <glib-unix.h>

#include <csignal>
#include <unistd.h>

namespace murel {

namespace {

// Process-wide by nature: a process has one SIGTERM disposition.
guint termSource = 0;

gboolean endEveryMark(gpointer)
{
    LookGuard::shared().endAll();
    _exit(0);
}

}  // namespace

MurelSaverExtension::MurelSaverExtension()
{
    if (termSource)
        return;
    // The source on the main loop replaces the default action, which would kill us with marks left.
    termSource = g_unix_signal_add(SIGTERM, endEveryMark, nullptr);
    // Tried out from a terminal, the program ends by the terminal's signals: a mark left then
    // would have the next sweep quarantine a healthy item.
    g_unix_signal_add(SIGINT, endEveryMark, nullptr);
    g_unix_signal_add(SIGHUP, endEveryMark, nullptr);
}

bool MurelSaverExtension::handlesTermination() { return termSource != 0; }

}  // namespace murel
