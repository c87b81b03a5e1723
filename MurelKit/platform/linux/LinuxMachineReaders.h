#pragma once

#include "platform/SystemEventSource.h"
#include "platform/linux/LinuxPowerSource.h"
#include "platform/linux/LogindSession.h"
#include "platform/linux/ProcProcessTable.h"
#include "platform/linux/ScreenSaverService.h"
#include "platform/linux/X11ScreenSaverEvents.h"

#include <memory>
#include <vector>

namespace murel::Linux {

// Every Linux reader of the machine's state, made once by a program on its main thread after
// its main queue is installed. Each finds its bus or display in the environment and keeps
// quiet without it.
struct LinuxMachineReaders {
    std::shared_ptr<LogindSession> session = std::make_shared<LogindSession>();
    std::shared_ptr<LinuxPowerSource> power = std::make_shared<LinuxPowerSource>();
    std::shared_ptr<ScreenSaverService> screenSaver = std::make_shared<ScreenSaverService>();
    std::shared_ptr<X11ScreenSaverEvents> display = std::make_shared<X11ScreenSaverEvents>();
    std::shared_ptr<ProcProcessTable> processes = std::make_shared<ProcProcessTable>();

    // The sources a SystemMonitor observes.
    std::vector<std::shared_ptr<SystemEventSource>> eventSources() const { return {session, power, screenSaver, display}; }
    // Makes the kit's static readers (power, screen lock, CPU load) reach these.
    void install() const;
};

}  // namespace murel::Linux
