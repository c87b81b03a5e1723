#pragma once

#include "machine/BusyHysteresis.h"
#include "machine/CPULoadSample.h"
#include "machine/SystemState.h"
#include "platform/PowerSource.h"
#include "platform/Scheduler.h"
#include "platform/SystemEventSource.h"
#include "support/Observable.h"
#include "support/Task.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace murel {

// Keeps the machine's state for the live wallpaper up to date from the machine's notices and
// the readers it is given. Main thread only; it logs nothing and throws nothing.
class SystemMonitor final {
public:
    using PowerReader = std::function<PowerReading()>;
    using FlagReader = std::function<bool()>;
    using LoadReader = std::function<std::optional<CPULoadSample>()>;
    using Clock = std::function<double()>;  // seconds whose differences measure elapsed time

    // Observes every source for every notice it gives; refreshes power and reduced motion now.
    // The screen lock is not asked until a lock or unlock notice arrives.
    SystemMonitor(std::vector<std::shared_ptr<SystemEventSource>> sources, PowerReader readPower, FlagReader readReduceMotion,
        FlagReader readScreenLocked, LoadReader readLoad, Clock now, Scheduler& scheduler = mainScheduler());
    ~SystemMonitor();
    SystemMonitor(const SystemMonitor&) = delete;
    SystemMonitor& operator=(const SystemMonitor&) = delete;

    const SystemState& state() const { return state_.get(); }
    ChangeSignal& stateSignal() { return state_.signal(); }

    bool samplesLoad() const { return samplesLoad_; }
    void setSamplesLoad(bool samplesLoad);

    void refreshPower();
    // Ends every observation and the load polling; a pending lock recheck still runs.
    void stop();

    Duration lockRecheckDelay {1.0};
    Duration loadInterval {2.0};

    // Readers of the real machine, through the ports each program installs; quiet defaults
    // (mains power, nominal heat, unlocked, no sample) where none is installed.
    static PowerReading readPower();
    static bool readScreenLocked();
    // One reader made now, serving every call of the returned function.
    static LoadReader liveLoadReader();

private:
    void observe(SystemEventSource& source, SystemEvent event, void (SystemMonitor::*handler)());
    void recompute(const std::function<void(SystemState&)>& change = {});
    void screensDidSleep();
    void screensDidWake();
    void sessionDidResignActive();
    void sessionDidBecomeActive();
    void screenIsLocked();
    void screenIsUnlocked();
    void probeScreenLock(bool claimedLocked);
    void recheckScreenLock();
    void screensaverDidStart();
    void screensaverDidStop();
    void reduceMotionChanged();
    void startLoadPolling();
    void pollLoad();
    void sampleLoad();

    Scheduler& scheduler_;
    Observable<SystemState> state_ {SystemState::normal};
    std::vector<Subscription> tokens_;
    PowerReader readPower_;
    FlagReader readReduceMotion_;
    FlagReader readScreenLocked_;
    bool screenLocked_ = false;
    bool sessionInactive_ = false;
    LoadReader readLoad_;
    Clock now_;
    std::optional<CPULoadSample> lastLoadSample_;
    BusyHysteresis hysteresis_;
    std::optional<Task> loadTask_;
    bool samplesLoad_ = false;
    Liveness liveness_;
};

}  // namespace murel
