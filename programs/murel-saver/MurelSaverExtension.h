#pragma once

namespace murel {

// The program's principal object: its first instance makes SIGTERM, the way screen saver
// daemons end their programs (and SIGINT and SIGHUP, a terminal's ways), end every crash-guard
// mark of this process and exit with 0.
class MurelSaverExtension {
public:
    MurelSaverExtension();

    // Whether this process already handles SIGTERM.
    static bool handlesTermination();
};

}  // namespace murel
