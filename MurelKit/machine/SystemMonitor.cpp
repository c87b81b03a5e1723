/*
 * Tracks whether the screens sleep, the session or screen is locked, the screensaver runs, motion
 * is reduced, and the power, heat and busy state, all in one observable SystemState. Each notice
 * reaches a handler that calls recompute. Recompute copies the current state, applies one change,
 * derives sessionLocked again and publishes the result. When load sampling is on, a chained task
 * feeds each new sample, compared with the previous one, into a BusyHysteresis. The callbacks are
 * wrapped by liveness_, so none of them reaches a destroyed monitor.
 */
#include "machine/SystemMonitor.h"

#include "machine/CPULoad.h"
#include "machine/CPULoadReader.h"
#include "platform/ProcessTable.h"
#include "platform/ScreenLock.h"

namespace murel {

SystemMonitor::SystemMonitor(std::vector<std::shared_ptr<SystemEventSource>> sources, PowerReader readPower, FlagReader readReduceMotion,
    FlagReader readScreenLocked, LoadReader readLoad, Clock now, Scheduler& scheduler)
    : scheduler_(scheduler)
    , readPower_(std::move(readPower))
    , readReduceMotion_(std::move(readReduceMotion))
    , readScreenLocked_(std::move(readScreenLocked))
    , readLoad_(std::move(readLoad))
    , now_(std::move(now))
{
    // Power and reduced motion are read before any observation starts, so the first published
    // state reflects them.
    refreshPower();
    reduceMotionChanged();
    // Each source is observed for all twelve notices. The tokens are kept so that stop can end
    // them.
    for (const auto& source : sources) {
        observe(*source, SystemEvent::screensDidSleep, &SystemMonitor::screensDidSleep);
        observe(*source, SystemEvent::screensDidWake, &SystemMonitor::screensDidWake);
        observe(*source, SystemEvent::sessionDidResignActive, &SystemMonitor::sessionDidResignActive);
        observe(*source, SystemEvent::sessionDidBecomeActive, &SystemMonitor::sessionDidBecomeActive);
        observe(*source, SystemEvent::screenIsLocked, &SystemMonitor::screenIsLocked);
        observe(*source, SystemEvent::screenIsUnlocked, &SystemMonitor::screenIsUnlocked);
        observe(*source, SystemEvent::screensaverDidStart, &SystemMonitor::screensaverDidStart);
        observe(*source, SystemEvent::screensaverDidStop, &SystemMonitor::screensaverDidStop);
        observe(*source, SystemEvent::accessibilityDisplayOptionsDidChange, &SystemMonitor::reduceMotionChanged);
        observe(*source, SystemEvent::powerStateDidChange, &SystemMonitor::refreshPower);
        observe(*source, SystemEvent::thermalStateDidChange, &SystemMonitor::refreshPower);
        observe(*source, SystemEvent::powerSourceDidChange, &SystemMonitor::refreshPower);
    }
}

// A monitor its owner drops must never be called back into.
SystemMonitor::~SystemMonitor() { stop(); }

void SystemMonitor::observe(SystemEventSource& source, SystemEvent event, void (SystemMonitor::*handler)())
{
    tokens_.push_back(source.observe(event, liveness_.guarded([this, handler] { (this->*handler)(); })));
}

void SystemMonitor::recompute(const std::function<void(SystemState&)>& change)
{
    SystemState next = state_.get();
    if (change)
        change(next);
    // sessionLocked is always derived from both flags. Example: a screen that is locked while the
    // session resigns stays locked after an unlock until the session becomes active again.
    next.sessionLocked = screenLocked_ || sessionInactive_;
    state_.set(next);
}

void SystemMonitor::screensDidSleep() { recompute([](auto& s) { s.screensAsleep = true; }); }
void SystemMonitor::screensDidWake() { recompute([](auto& s) { s.screensAsleep = false; }); }

void SystemMonitor::sessionDidResignActive()
{
    sessionInactive_ = true;
    recompute();
}

void SystemMonitor::sessionDidBecomeActive()
{
    sessionInactive_ = false;
    recompute();
}

void SystemMonitor::screenIsLocked() { probeScreenLock(true); }
void SystemMonitor::screenIsUnlocked() { probeScreenLock(false); }

// The notice only prompts a probe; when the two disagree the lock may still be on its way, so
// it is asked once more later. The recheck is kept nowhere and outlives stop(), not the monitor.
void SystemMonitor::probeScreenLock(bool claimedLocked)
{
    // The reader, not the notice, decides the state; the notice's claim only decides whether to
    // recheck.
    screenLocked_ = readScreenLocked_();
    recompute();
    if (screenLocked_ == claimedLocked)
        return;
    // Example: an unlock notice arrives while the reader still reports locked. The state stays
    // locked, and one recheck after lockRecheckDelay (1 s by default) reads the lock again; no
    // further recheck follows.
    scheduler_.after(lockRecheckDelay, liveness_.guarded([this] { recheckScreenLock(); }));
}

void SystemMonitor::recheckScreenLock()
{
    screenLocked_ = readScreenLocked_();
    recompute();
}

void SystemMonitor::screensaverDidStart() { recompute([](auto& s) { s.screensaverRunning = true; }); }
void SystemMonitor::screensaverDidStop() { recompute([](auto& s) { s.screensaverRunning = false; }); }

void SystemMonitor::reduceMotionChanged()
{
    bool reduceMotion = readReduceMotion_();
    recompute([reduceMotion](auto& s) { s.reduceMotion = reduceMotion; });
}

void SystemMonitor::refreshPower()
{
    PowerReading power = readPower_();
    recompute([&power](auto& s) {
        s.lowPowerMode = power.lowPower;
        s.onBattery = power.onBattery;
        s.thermal = power.thermal;
    });
}

void SystemMonitor::setSamplesLoad(bool samplesLoad)
{
    // Setting the same value does nothing, so polling is not restarted and the busy flag is not
    // cleared.
    if (samplesLoad == samplesLoad_)
        return;
    samplesLoad_ = samplesLoad;
    // A change in either direction drops the task, the last sample and the hold state, and clears
    // busy, so a restart never compares against a stale sample.
    loadTask_.reset();
    lastLoadSample_.reset();
    hysteresis_.reset();
    recompute([](auto& s) { s.busy = false; });
    if (samplesLoad_)
        startLoadPolling();
}

// The first sample is taken at once and only primes the comparison.
void SystemMonitor::startLoadPolling() { loadTask_ = Task::after(scheduler_, Duration::zero(), liveness_.guarded([this] { pollLoad(); })); }

void SystemMonitor::pollLoad()
{
    sampleLoad();
    Duration interval = loadInterval;
    // Each poll schedules the next one and replaces loadTask_, so resetting loadTask_ ends the
    // chain.
    loadTask_ = Task::after(scheduler_, interval, liveness_.guarded([this] { pollLoad(); }), interval / 2);
}

void SystemMonitor::sampleLoad()
{
    auto sample = readLoad_();
    // After a failed read the previous sample is kept, so the next comparison spans the gap.
    if (!sample)
        return;
    if (lastLoadSample_) {
        // When no tick has passed, the hysteresis is not fed, but the new sample still replaces
        // the old one.
        if (auto load = CPULoad::othersLoad(*lastLoadSample_, *sample)) {
            bool busy = hysteresis_.update(*load, now_());
            recompute([busy](auto& s) { s.busy = busy; });
        }
    }
    lastLoadSample_ = std::move(sample);
}

void SystemMonitor::stop()
{
    // A lock recheck already handed to the scheduler is neither a token nor the load task, so it
    // still runs.
    loadTask_.reset();
    tokens_.clear();
}

PowerReading SystemMonitor::readPower()
{
    auto source = installedPowerSource();
    return source ? source->read() : PowerReading {};
}

bool SystemMonitor::readScreenLocked()
{
    auto lock = installedScreenLock();
    return lock && lock->isLocked();
}

SystemMonitor::LoadReader SystemMonitor::liveLoadReader()
{
    auto table = installedProcessTable();
    if (!table)
        return [] { return std::optional<CPULoadSample>(); };
    // The closure shares one reader, so its process cache lasts across calls.
    auto reader = std::make_shared<CPULoadReader>(std::move(table));
    return [reader] { return reader->read(); };
}

}  // namespace murel
