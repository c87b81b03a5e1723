/*
 * Reads the machine's power state from UPower and power-profiles-daemon proxies on the system bus,
 * with the sysfs supplies and thermal zones as backup, and relays changes as SystemEvents. The
 * constructor watches each proxy's property and owner changes and records first thermal and
 * battery readings. It then schedules pollThermal, which compares fresh readings with those and
 * reschedules itself.
 */
#include "linux/machine/LinuxPowerSource.h"

#include "linux/machine/PowerSupplies.h"
#include "linux/machine/ThermalZones.h"

namespace murel::Linux {

namespace {

// The data behind one signal connection: the event to raise, and a weak relay so that a late
// callback does nothing once the relay is gone.
struct WatchTarget {
    std::weak_ptr<SystemEventRelay> relay;
    SystemEvent event;
};

// A property change, or the service coming or going, is a notice. The target outlives the
// source only inside a proxy that GDBus still holds, and then reaches no relay.
void onChange(GDBusProxy*, gpointer, gpointer, gpointer data)
{
    const WatchTarget& target = CallbackData<WatchTarget>::of(data);
    if (auto relay = target.relay.lock())
        relay->raise(target.event);
}

// Owner-change notices carry other arguments, so only the data is passed on to onChange.
void onOwnerChange(GObject*, GParamSpec*, gpointer data) { onChange(nullptr, nullptr, nullptr, data); }

}  // namespace

LinuxPowerSource::LinuxPowerSource() : LinuxPowerSource(Paths {}) {}

LinuxPowerSource::LinuxPowerSource(Paths paths) : paths_(std::move(paths)), connection_(connectToBus(G_BUS_TYPE_SYSTEM))
{
    upower_ = watchService(connection_.get(), "org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.UPower");
    profiles_ = watchService(connection_.get(), "net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles");
    upowerProfiles_ = watchService(
        connection_.get(), "org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles", "org.freedesktop.UPower.PowerProfiles");
    // watch returns early on a null proxy, so a service without a proxy gives no notices.
    watch(upower_.get(), SystemEvent::powerSourceDidChange);
    watch(profiles_.get(), SystemEvent::powerStateDidChange);
    watch(upowerProfiles_.get(), SystemEvent::powerStateDidChange);
    // These first readings are the baseline pollThermal compares against, so the first poll raises
    // only real changes.
    lastThermal_ = ThermalZones::stateOf(ThermalZones::read(paths_.thermal));
    lastOnBattery_ = onBattery();
    thermalTask_ = Task::after(mainScheduler(), thermalPollInterval, liveness_.guarded([this] { pollThermal(); }), thermalPollInterval / 2);
}

void LinuxPowerSource::watch(GDBusProxy* proxy, SystemEvent event)
{
    if (!proxy)
        return;
    // Each connection gets its own WatchTarget, because connectWithData takes ownership of the one
    // it is given.
    connectWithData(proxy, "g-properties-changed", G_CALLBACK(onChange), std::make_unique<WatchTarget>(WatchTarget {relay_, event}));
    connectWithData(proxy, "notify::g-name-owner", G_CALLBACK(onOwnerChange), std::make_unique<WatchTarget>(WatchTarget {relay_, event}));
}

// The thermal state is read afresh rather than taken from lastThermal_, so it may be ahead of the
// last notice.
PowerReading LinuxPowerSource::read() { return {lowPower(), onBattery(), ThermalZones::stateOf(ThermalZones::read(paths_.thermal))}; }

bool LinuxPowerSource::onBattery()
{
    // No proxy, a service not running, or a property that is not boolean all give no value and
    // fall back to sysfs.
    if (auto onBattery = cachedBool(upower_.get(), "OnBattery"))
        return *onBattery;
    return PowerSupplies::onBattery(paths_.powerSupplies);
}

bool LinuxPowerSource::lowPower()
{
    // Either daemon name reporting power-saver counts; an absent proxy or property compares
    // unequal.
    for (GDBusProxy* proxy : {profiles_.get(), upowerProfiles_.get()})
        if (cachedString(proxy, "ActiveProfile") == "power-saver")
            return true;
    return false;
}

Subscription LinuxPowerSource::observe(SystemEvent event, std::function<void()> callback) { return relay_->observe(event, std::move(callback)); }

// The kernel tells of no temperature change, and nothing of the supplies when UPower does not
// run, so both are looked at now and then.
void LinuxPowerSource::pollThermal()
{
    ThermalState state = ThermalZones::stateOf(ThermalZones::read(paths_.thermal));
    if (state != lastThermal_) {
        lastThermal_ = state;
        relay_->raise(SystemEvent::thermalStateDidChange);
    }
    // When UPower is running, the same battery change can also arrive through onChange.
    bool battery = onBattery();
    if (battery != lastOnBattery_) {
        lastOnBattery_ = battery;
        relay_->raise(SystemEvent::powerSourceDidChange);
    }
    // Each poll replaces the task with a new one, one interval later.
    thermalTask_ = Task::after(mainScheduler(), thermalPollInterval, liveness_.guarded([this] { pollThermal(); }), thermalPollInterval / 2);
}

}  // namespace murel::Linux
