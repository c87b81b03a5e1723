/*
 * Passes the power, session and process readers to the kit's install functions.
 */
#include "linux/machine/LinuxMachineReaders.h"

namespace murel::Linux {

void LinuxMachineReaders::install() const
{
    installPowerSource(power);
    installScreenLock(session);
    installProcessTable(processes);
}

}  // namespace murel::Linux
