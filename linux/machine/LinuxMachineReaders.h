#pragma once

#include "linux/machine/LinuxPowerSource.h"
#include "linux/machine/LogindSession.h"
#include "linux/machine/ProcProcessTable.h"
#include "linux/machine/ReduceMotionSetting.h"
#include "linux/machine/ScreenSaverService.h"
#include "linux/machine/X11ScreenSaverEvents.h"
#include "platform/SystemEventSource.h"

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
    std::shared_ptr<ProcProcessTable> processes = ProcProcessTable::fromEnvironment();
    // The monitor's reduced-motion reader is this one's isReduced().
    std::shared_ptr<ReduceMotionSetting> reduceMotion = std::make_shared<ReduceMotionSetting>();

    // The sources a SystemMonitor observes.
    std::vector<std::shared_ptr<SystemEventSource>> eventSources() const { return {session, power, screenSaver, display, reduceMotion}; }
    // Makes the kit's static readers (power, screen lock, CPU load) reach these.
    void install() const;
};

}  // namespace murel::Linux
