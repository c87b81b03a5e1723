/*
 * Tests SystemMonitor by wiring each of its reader callbacks to a shared Machine record, raising
 * notices through a FakeSystemEventSource and moving time with a ManualScheduler. makeMonitor
 * links the readers to machine_, counts lock probes and load reads, and counts state-signal
 * emissions in changes_. Each test edits the record, raises a notice or advances the scheduler,
 * then checks state() and the counters. The counters show when the monitor asks the machine and
 * when it does not, for example that session notices never probe the lock and that a stopped or
 * destroyed monitor reads nothing more.
 */
#include "machine/SystemMonitor.h"

#include "fakes/FakeSystemEventSource.h"
#include "fakes/ManualScheduler.h"

#include <gtest/gtest.h>

#include <deque>

namespace murel {
namespace {

using testing::FakeSystemEventSource;
using testing::ManualScheduler;

// The machine as the monitor's readers see it; the test changes it between notices.
struct Machine {
    PowerReading power;
    bool reduceMotion = false;
    bool screenLocked = false;
    // Each load read pops the front entry. A nullopt entry models a read that yields no sample,
    // and an empty deque also yields no sample.
    std::deque<std::optional<CPULoadSample>> loads;  // one per call; empty: no sample
    // Each counter goes up once per call of its reader, so tests can prove how often, and whether,
    // the monitor asked.
    int lockProbes = 0;
    int loadReads = 0;
};

class SystemMonitorTest : public ::testing::Test {
protected:
    std::unique_ptr<SystemMonitor> makeMonitor()
    {
        // Copying the pointer ties this monitor to the Machine that is current at creation. The
        // lock test reassigns machine_ before each case, so each new monitor gets a fresh record
        // with zeroed counters.
        auto machine = machine_;
        auto monitor = std::make_unique<SystemMonitor>(
            std::vector<std::shared_ptr<SystemEventSource>> {source_}, [machine] { return machine->power; },
            [machine] { return machine->reduceMotion; },
            [machine] {
                ++machine->lockProbes;
                return machine->screenLocked;
            },
            [machine] {
                ++machine->loadReads;
                if (machine->loads.empty())
                    return std::optional<CPULoadSample>();
                auto sample = machine->loads.front();
                machine->loads.pop_front();
                return sample;
            },
            [this] { return scheduler_.now().time_since_epoch().count(); }, scheduler_);
        // changes_ goes up once for each emission heard while this subscription is held in
        // notifications_.
        notifications_ = monitor->stateSignal().subscribe([this] { ++changes_; });
        return monitor;
    }

    // Samples in which others use `share` of each 100 ticks.
    void queueLoads(int count, double share, bool withGaps = false)
    {
        // The samples are cumulative counters. Per sample, busy grows by share times 100 and total
        // by 100, so two consecutive samples differ by exactly share. With share 0.9: busy 90,
        // 180, 270 over total 100, 200, 300, so each step shows 90 of 100 ticks.
        for (int index = 0; index < count; ++index) {
            busy_ += uint32_t(share * 100);
            total_ += 100;
            machine_->loads.push_back(CPULoadSample {busy_, total_, {}});
            // With gaps, every good sample is followed by an empty read, so only every second poll
            // finds a new sample.
            if (withGaps)
                machine_->loads.push_back(std::nullopt);
        }
    }

    ManualScheduler scheduler_;
    std::shared_ptr<FakeSystemEventSource> source_ = std::make_shared<FakeSystemEventSource>();
    std::shared_ptr<Machine> machine_ = std::make_shared<Machine>();
    Subscription notifications_;
    int changes_ = 0;
    uint32_t busy_ = 0;
    uint32_t total_ = 0;
};

// Construction is expected to read power and reduce-motion right away. It is expected not to touch
// the lock reader, and to register twelve observers on the source.
TEST_F(SystemMonitorTest, ConstructionReadsPowerAndMotionButNotTheLock)
{
    machine_->power = {true, true, ThermalState::fair};
    machine_->reduceMotion = true;
    machine_->screenLocked = true;
    auto monitor = makeMonitor();
    SystemState expected;
    expected.lowPowerMode = expected.onBattery = expected.reduceMotion = true;
    expected.thermal = ThermalState::fair;
    EXPECT_EQ(monitor->state(), expected);
    EXPECT_EQ(machine_->lockProbes, 0);
    EXPECT_EQ(source_->observerCount(), 12u);
}

// Each Step sets what the lock reader answers when the notice arrives and what it answers during
// the recheck delay. It then gives the expected sessionLocked after each, and the running total of
// probes.
TEST_F(SystemMonitorTest, LockNoticesProbeTheLockAndRecheckOnceWhenTheyDisagree)
{
    struct Step {
        SystemEvent event;
        bool probeSays;
        bool lockedAfterNotice;
        bool probeAfterDelay;
        bool lockedAfterDelay;
        int probes;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    using enum SystemEvent;
    // Tracing the second case: the locked notice arrives while the probe still says false, so the
    // state stays unlocked and a recheck is queued. One second later the probe says true, so the
    // state becomes locked after two probes. When notice and probe agree, only one probe happens
    // and nothing changes later.
    const Case cases[] = {
        {"locked notice agreeing", {{screenIsLocked, true, true, true, true, 1}}},
        {"locked notice before the lock took hold", {{screenIsLocked, false, false, true, true, 2}}},
        {"unlocked notice while still locked", {{screenIsLocked, true, true, true, true, 1}, {screenIsUnlocked, true, true, false, false, 3}}},
        {"unlocked notice agreeing", {{screenIsLocked, true, true, true, true, 1}, {screenIsUnlocked, false, false, false, false, 2}}},
    };
    // Source and scheduler persist across cases. The monitor is scoped to the iteration, so each
    // case's monitor is destroyed before the next one is made.
    for (const auto& test : cases) {
        machine_ = std::make_shared<Machine>();
        auto monitor = makeMonitor();
        for (const auto& step : test.steps) {
            machine_->screenLocked = step.probeSays;
            source_->raise(step.event);
            EXPECT_EQ(monitor->state().sessionLocked, step.lockedAfterNotice) << test.name;
            machine_->screenLocked = step.probeAfterDelay;
            // 0.99 s then 0.02 s brackets the one-second recheck: the state must hold just before
            // it and change just after it.
            scheduler_.advance(Duration(0.99));
            EXPECT_EQ(monitor->state().sessionLocked, step.lockedAfterNotice) << test.name;
            scheduler_.advance(Duration(0.02));
            EXPECT_EQ(monitor->state().sessionLocked, step.lockedAfterDelay) << test.name;
            EXPECT_EQ(machine_->lockProbes, step.probes) << test.name;
        }
    }
}

// A resigned session locks and a reactivated session unlocks. Once the screen lock reports locked,
// session activity alone cannot clear it, and the single probe shows that session notices never
// consult the lock reader.
TEST_F(SystemMonitorTest, SessionActivityAndScreenLockBothKeepTheSessionLocked)
{
    auto monitor = makeMonitor();
    source_->raise(SystemEvent::sessionDidResignActive);
    EXPECT_TRUE(monitor->state().sessionLocked);
    source_->raise(SystemEvent::sessionDidBecomeActive);
    EXPECT_FALSE(monitor->state().sessionLocked);

    machine_->screenLocked = true;
    source_->raise(SystemEvent::screenIsLocked);
    machine_->screenLocked = false;  // session changes never ask the lock
    source_->raise(SystemEvent::sessionDidResignActive);
    source_->raise(SystemEvent::sessionDidBecomeActive);
    EXPECT_TRUE(monitor->state().sessionLocked);
    EXPECT_EQ(machine_->lockProbes, 1);
}

// changesAfter is a running total. A repeated sleep notice and a thermal notice with unchanged
// readings add nothing. Each real change adds one, including a screensaver start while the screens
// are already asleep.
TEST_F(SystemMonitorTest, ObserversHearOnlyRealChanges)
{
    auto monitor = makeMonitor();
    struct Case {
        const char* name;
        std::function<void()> change;
        SystemEvent event;
        int changesAfter;
    };
    const Case cases[] = {
        {"screens sleep", [] {}, SystemEvent::screensDidSleep, 1},
        {"screens sleep again", [] {}, SystemEvent::screensDidSleep, 1},
        {"screen saver starts", [] {}, SystemEvent::screensaverDidStart, 2},
        {"thermal notice, same readings", [] {}, SystemEvent::thermalStateDidChange, 2},
        {"thermal notice, serious", [this] { machine_->power.thermal = ThermalState::serious; }, SystemEvent::thermalStateDidChange, 3},
        {"power source to battery", [this] { machine_->power.onBattery = true; }, SystemEvent::powerSourceDidChange, 4},
        {"power saving on", [this] { machine_->power.lowPower = true; }, SystemEvent::powerStateDidChange, 5},
        {"reduce motion on", [this] { machine_->reduceMotion = true; }, SystemEvent::accessibilityDisplayOptionsDidChange, 6},
        {"screens wake", [] {}, SystemEvent::screensDidWake, 7},
        {"screen saver stops", [] {}, SystemEvent::screensaverDidStop, 8},
    };
    for (const auto& test : cases) {
        // Readings are edited before the notice, because the monitor rereads them only when
        // notified.
        test.change();
        source_->raise(test.event);
        EXPECT_EQ(changes_, test.changesAfter) << test.name;
    }
    // Screens are awake and the screensaver stopped by the end, so only the edited readings differ
    // from a default state.
    SystemState expected;
    expected.thermal = ThermalState::serious;
    expected.onBattery = expected.lowPowerMode = expected.reduceMotion = true;
    EXPECT_EQ(monitor->state(), expected);
}

// The first read only primes. Loads then arrive at 2, 4, 6, 8 and 10 s and leave the state not
// busy, and the sixth, at 12 s, makes it busy. That is seven reads in total: one prime plus six
// loads.
TEST_F(SystemMonitorTest, SixthLoadAboveThresholdAtTwoSecondPollingMakesItBusy)
{
    auto monitor = makeMonitor();
    queueLoads(20, 0.9);
    monitor->setSamplesLoad(true);
    monitor->setSamplesLoad(true);  // one polling loop, hysteresis kept
    scheduler_.runUntilIdle();      // the first sample only primes
    for (int load = 1; load <= 5; ++load)
        scheduler_.advance(Duration(2));
    EXPECT_FALSE(monitor->state().busy);
    scheduler_.advance(Duration(2));
    EXPECT_TRUE(monitor->state().busy);
    EXPECT_EQ(machine_->loadReads, 7);

    // Switching sampling off clears busy at once and stops polling, so ten more seconds add no
    // reads.
    monitor->setSamplesLoad(false);
    EXPECT_FALSE(monitor->state().busy);
    scheduler_.advance(Duration(10));
    EXPECT_EQ(machine_->loadReads, 7);
}

// Polling stays at 2 s, but every other read is empty, so a load is computed only every 4 s
// against the last good sample. Fourteen seconds covers loads at 4, 8 and 12 s and the state is
// still not busy. The load at 16 s tips it.
TEST_F(SystemMonitorTest, MissingSamplesLeaveThePreviousSampleInPlace)
{
    auto monitor = makeMonitor();
    queueLoads(10, 0.9, true);
    monitor->setSamplesLoad(true);
    scheduler_.runUntilIdle();
    // Loads come at 4, 8, 12, 16 s, each from the last good sample; the run starts at 4 s.
    scheduler_.advance(Duration(14));
    EXPECT_FALSE(monitor->state().busy);
    scheduler_.advance(Duration(2));
    EXPECT_TRUE(monitor->state().busy);
}

// stop() may be called twice. It removes every observer and ends load polling, but a lock recheck
// already queued still runs, and samplesLoad() keeps reporting the requested setting.
TEST_F(SystemMonitorTest, StopEndsObservationButNotAPendingRecheck)
{
    auto monitor = makeMonitor();
    monitor->setSamplesLoad(true);
    scheduler_.runUntilIdle();
    source_->raise(SystemEvent::screenIsLocked);  // probe says unlocked: recheck pending
    monitor->stop();
    monitor->stop();
    EXPECT_EQ(source_->observerCount(), 0u);
    source_->raise(SystemEvent::screensDidSleep);
    EXPECT_FALSE(monitor->state().screensAsleep);
    int reads = machine_->loadReads;
    // The recheck queued by the earlier notice finds the reader now saying locked and applies it
    // after stop.
    machine_->screenLocked = true;
    scheduler_.advance(Duration(5));
    EXPECT_EQ(machine_->loadReads, reads);
    EXPECT_TRUE(monitor->state().sessionLocked);
    EXPECT_TRUE(monitor->samplesLoad());
}

// After the monitor is destroyed, neither a new notice nor a queued recheck nor the polling loop
// may reach the readers again.
TEST_F(SystemMonitorTest, DroppedMonitorIsNeverCalledBack)
{
    auto monitor = makeMonitor();
    monitor->setSamplesLoad(true);
    scheduler_.runUntilIdle();
    source_->raise(SystemEvent::screenIsLocked);
    int probes = machine_->lockProbes;
    int reads = machine_->loadReads;
    monitor.reset();
    source_->raise(SystemEvent::screenIsLocked);
    scheduler_.advance(Duration(5));
    EXPECT_EQ(machine_->lockProbes, probes);
    EXPECT_EQ(machine_->loadReads, reads);
}

}  // namespace
}  // namespace murel
