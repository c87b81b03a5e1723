/*
 * Checks the Linux sysfs readers for thermal zones and power supplies, and the power source built
 * on them. ThermalZones::stateOf rates a zone's temperature against its trip points and takes the
 * worst over several zones. ThermalZones::read loads the zones from a folder, and
 * PowerSupplies::onBattery decides from a folder of supplies. The fixture runs LinuxPowerSource on
 * its own folders with no reachable system bus, under a manual scheduler. It checks that polling
 * finds changes and tells each one once.
 */
#include "linux/machine/PowerSupplies.h"
#include "linux/machine/ThermalZones.h"

#include "fakes/ManualScheduler.h"
#include "fakes/TemporaryFolder.h"
#include "linux/machine/LinuxPowerSource.h"
#include "linux/testing/MachineSystemBus.h"
#include "machine/SystemMonitor.h"

#include <gtest/gtest.h>

namespace murel::Linux {
namespace {

using Zone = ThermalZones::Zone;

TEST(ThermalZones, StateOfAZoneFollowsItsTripPoints)
{
    // Values are in millidegrees Celsius, as sysfs writes them. Reaching a trip counts: 80000 at
    // the passive trip is fair, while 60000, past only the active trip, stays nominal. A trip at 0
    // or below is ignored.
    const std::vector<ThermalZones::Trip> laptop = {{"active", 50000}, {"passive", 80000}, {"hot", 95000}, {"critical", 105000}};
    struct Case {
        const char* name;
        Zone zone;
        ThermalState expected;
    };
    const Case cases[] = {
        {"below every trip", {40000, laptop}, ThermalState::nominal},
        {"fan running is still nominal", {60000, laptop}, ThermalState::nominal},
        {"at the passive trip", {80000, laptop}, ThermalState::fair},
        {"at the hot trip", {95000, laptop}, ThermalState::serious},
        {"at the critical trip", {105000, laptop}, ThermalState::critical},
        {"above critical", {120000, laptop}, ThermalState::critical},
        {"only a critical trip, below it", {90000, {{"critical", 100000}}}, ThermalState::nominal},
        {"unset trip counts for nothing", {30000, {{"passive", 0}, {"hot", -1}}}, ThermalState::nominal},
        {"no trips", {99000, {}}, ThermalState::nominal},
    };
    for (const auto& test : cases)
        EXPECT_EQ(ThermalZones::stateOf(test.zone), test.expected) << test.name;
    // Several zones give the worst state: 96000 passes the hot trip, so serious beats the other
    // zone's nominal.
    EXPECT_EQ(ThermalZones::stateOf(std::vector<Zone> {{40000, laptop}, {96000, laptop}}), ThermalState::serious);
    EXPECT_EQ(ThermalZones::stateOf(std::vector<Zone> {}), ThermalState::nominal);
}

TEST(ThermalZones, ReadsZonesAndTheirTripsFromSysfs)
{
    testing::TemporaryFolder folder;
    folder.write("thermal_zone0/temp", "81000\n");
    folder.write("thermal_zone0/trip_point_0_type", "passive\n");
    folder.write("thermal_zone0/trip_point_0_temp", "80000\n");
    folder.write("thermal_zone0/trip_point_1_type", "critical\n");
    folder.write("thermal_zone0/trip_point_1_temp", "100000\n");
    folder.write("thermal_zone1/temp", "unreadable\n");
    folder.write("cooling_device0/type", "Fan\n");
    auto zones = ThermalZones::read(folder.path().string());
    // The zone whose temperature is no number is dropped, and the cooling device is no zone. The
    // 81000 that is left is past passive at 80000 but below critical at 100000, hence fair.
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0].temperature, 81000);
    EXPECT_EQ(zones[0].trips.size(), 2u);
    EXPECT_EQ(ThermalZones::stateOf(zones), ThermalState::fair);
    EXPECT_TRUE(ThermalZones::read((folder.path() / "missing").string()).empty());
}

TEST(PowerSupplies, OnBatteryOnlyWithAMachineBatteryAndNoMainsOnline)
{
    struct Supply {
        const char* name;
        const char* type;
        const char* online;
        const char* scope;
    };
    struct Case {
        const char* name;
        std::vector<Supply> supplies;
        bool expected;
    };
    // Only a machine battery with no mains online means battery. A USB supply online counts as
    // plugged in, and a battery scoped to a Device, like a mouse's, is not the machine's.
    const Case cases[] = {
        {"desktop without supplies", {}, false},
        {"laptop on mains", {{"AC", "Mains", "1", nullptr}, {"BAT0", "Battery", nullptr, nullptr}}, false},
        {"laptop unplugged", {{"AC", "Mains", "0", nullptr}, {"BAT0", "Battery", nullptr, nullptr}}, true},
        {"charging over USB-C", {{"ucsi", "USB", "1", nullptr}, {"BAT0", "Battery", nullptr, nullptr}}, false},
        {"desktop with a wireless mouse", {{"hidpp_battery_0", "Battery", nullptr, "Device"}}, false},
    };
    for (const auto& test : cases) {
        testing::TemporaryFolder folder;
        for (const auto& supply : test.supplies) {
            folder.write(std::string(supply.name) + "/type", std::string(supply.type) + "\n");
            if (supply.online)
                folder.write(std::string(supply.name) + "/online", std::string(supply.online) + "\n");
            if (supply.scope)
                folder.write(std::string(supply.name) + "/scope", std::string(supply.scope) + "\n");
        }
        EXPECT_EQ(PowerSupplies::onBattery(folder.path().string()), test.expected) << test.name;
    }
}

// A machine without UPower or logind on the system bus: the power source reads the supplies
// and thermal zones of a folder of the test's own, on virtual time.
class LinuxPowerSourceWithoutDaemons : public ::testing::Test {
protected:
    LinuxPowerSourceWithoutDaemons()
    {
        folder.write("supplies/AC/type", "Mains\n");
        folder.write("supplies/BAT0/type", "Battery\n");
    }
    std::shared_ptr<LinuxPowerSource> makePower() const
    {
        return std::make_shared<LinuxPowerSource>(LinuxPowerSource::Paths {(folder.path() / "supplies").string(), (folder.path() / "thermal").string()});
    }
    // One poll interval on, with what it posted run.
    void nextLook()
    {
        scheduler->advance(LinuxPowerSource::thermalPollInterval);
        scheduler->runUntilIdle();
    }

    testing::ScopedManualScheduler scheduler;
    testing::TemporaryFolder folder;
    // Points the system bus at a socket that does not exist, so no daemon answers. The initializer
    // uses folder, which must therefore be declared above it.
    testing::ScopedEnvironment systemBus {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder.path() / "no-socket").string()};
};

// Without UPower the supplies are read; the zones are looked at again at each poll, and only a
// new thermal state is told.
TEST_F(LinuxPowerSourceWithoutDaemons, ReadsSysfsAndTellsOfNewThermalStates)
{
    folder.write("supplies/AC/online", "0\n");
    folder.write("thermal/thermal_zone0/temp", "50000\n");
    folder.write("thermal/thermal_zone0/trip_point_0_type", "hot\n");
    folder.write("thermal/thermal_zone0/trip_point_0_temp", "90000\n");
    auto power = makePower();
    int notices = 0;
    auto subscription = power->observe(SystemEvent::thermalStateDidChange, [&] { ++notices; });
    EXPECT_EQ(power->read(), (PowerReading {false, true, ThermalState::nominal}));

    scheduler->advance(LinuxPowerSource::thermalPollInterval);
    // The state is still nominal, as 50000 is below the hot trip at 90000.
    EXPECT_EQ(notices, 0);
    // 91000 reaches the hot trip, so the next look tells once and reads serious. The look after
    // that finds no new state and stays silent.
    folder.write("thermal/thermal_zone0/temp", "91000\n");
    nextLook();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(power->read().thermal, ThermalState::serious);
    nextLook();
    EXPECT_EQ(notices, 1);
}

// Without UPower nothing announces a change of the supplies, so unplugging must be found by
// looking again, or a wallpaper set to pause on battery would run on until some other notice.
TEST_F(LinuxPowerSourceWithoutDaemons, TellsOfUnpluggingAtTheNextLook)
{
    folder.write("supplies/AC/online", "1\n");
    auto power = makePower();
    int notices = 0;
    auto subscription = power->observe(SystemEvent::powerSourceDidChange, [&] { ++notices; });

    nextLook();
    EXPECT_EQ(notices, 0);
    folder.write("supplies/AC/online", "0\n");
    nextLook();
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(power->read().onBattery);
    nextLook();
    EXPECT_EQ(notices, 1);
}

}  // namespace
}  // namespace murel::Linux
