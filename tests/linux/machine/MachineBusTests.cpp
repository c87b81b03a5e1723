/*
 * Runs SystemMonitor against private D-Bus daemons whose services are played by python3-dbusmock.
 * Each test checks that calls and signals on logind, UPower, power-profiles-daemon and the screen
 * saver change the published SystemState. Readers are pointed at the private bus through
 * DBUS_SYSTEM_BUS_ADDRESS, DBUS_SESSION_BUS_ADDRESS and XDG_SESSION_ID before they are built. A
 * GLib scheduler is installed first so their callbacks run on the main context that the tests
 * iterate. Tests skip themselves when no dbus-daemon or dbusmock is present.
 */
#include "linux/base/GLibScheduler.h"
#include "linux/machine/LinuxMachineReaders.h"
#include "linux/machine/LinuxPowerSource.h"
#include "linux/machine/LogindSession.h"
#include "linux/machine/ScreenSaverService.h"
#include "linux/testing/MachineSystemBus.h"
#include "linux/testing/SessionBusDaemon.h"
#include "machine/SystemMonitor.h"

#include <gtest/gtest.h>

namespace murel::Linux {
namespace {

using testing::iterateMainContextUntil;
using testing::MockService;
using testing::PrivateSystemBus;
using testing::ScopedEnvironment;

constexpr const char* mockInterface = "org.freedesktop.DBus.Mock";
constexpr const char* sessionPath = "/org/freedesktop/login1/session/c1";

// Builds the (sa{sv}) argument that the mock's UpdateProperties takes: an interface name and a
// dictionary holding a single property.
GVariant* properties(const char* interface, const char* property, GVariant* value)
{
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", property, value);
    return g_variant_new("(sa{sv})", interface, &changed);
}

// Builds the (sssav) argument that the mock's EmitSignal takes. The signature string is taken from
// the argument's own type, so the emitted signal carries exactly that single value.
GVariant* signal(const char* interface, const char* name, GVariant* argument)
{
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&arguments, "v", argument);
    return g_variant_new("(sssav)", interface, name, g_variant_get_type_string(argument), &arguments);
}

// A monitor on the real readers, as a program builds it.
struct RealMonitor {
    // The lambdas capture copies of the shared pointers, so the session and power source stay
    // alive as long as the monitor's readers do.
    std::shared_ptr<LogindSession> session = std::make_shared<LogindSession>();
    std::shared_ptr<LinuxPowerSource> power;
    std::unique_ptr<SystemMonitor> monitor;

    // Power supplies and thermal zones are read from empty folders under the temporary folder, not
    // from the machine's own.
    explicit RealMonitor(const murel::testing::TemporaryFolder& folder)
        : power(std::make_shared<LinuxPowerSource>(LinuxPowerSource::Paths {(folder.path() / "supplies").string(), (folder.path() / "thermal").string()}))
    {
        monitor = std::make_unique<SystemMonitor>(std::vector<std::shared_ptr<SystemEventSource>> {session, power},
            [power = power] { return power->read(); }, [] { return false; }, [session = session] { return session->isLocked(); },
            [] { return std::optional<CPULoadSample>(); }, [] { return 0.0; });
        // A short recheck delay keeps the waits in the lock steps brief.
        monitor->lockRecheckDelay = Duration(0.2);
    }
};

class MachineOnSystemBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a private system bus every test here is skipped.
        if (!bus_.available())
            GTEST_SKIP() << "no dbus-daemon on this machine";
        installMainScheduler(std::make_shared<GLibScheduler>());
    }
    void TearDown() override
    {
        // Runs the main context for 0.05 s so pending callbacks finish before the scheduler is
        // removed.
        iterateMainContextUntil([] { return false; }, 0.05);
        installMainScheduler(nullptr);
    }

    PrivateSystemBus bus_;
    murel::testing::TemporaryFolder folder_;
};

TEST_F(MachineOnSystemBus, ServiceChangesReachThePublishedState)
{
    if (!testing::dbusmockAvailable())
        GTEST_SKIP() << "no python3-dbusmock";
    MockService logind(bus_, "logind");
    MockService upower(bus_, "upower", R"({"OnBattery": false})");
    MockService profiles(bus_, "power_profiles_daemon");
    // Each mock must own its bus name before any call to it can succeed.
    ASSERT_TRUE(bus_.waitForOwner("org.freedesktop.login1"));
    ASSERT_TRUE(bus_.waitForOwner("org.freedesktop.UPower"));
    ASSERT_TRUE(bus_.waitForOwner("net.hadess.PowerProfiles"));
    // The mock logind has no session until AddSession creates c1, which sessionPath names.
    ASSERT_TRUE(bus_.call("org.freedesktop.login1", "/org/freedesktop/login1", mockInterface, "AddSession",
        g_variant_new("(ssusb)", "c1", "seat0", 1000u, "someone", TRUE)));
    // Set before RealMonitor is built, so the readers it creates talk to the private bus and to
    // session c1.
    ScopedEnvironment systemBus("DBUS_SYSTEM_BUS_ADDRESS", bus_.address());
    ScopedEnvironment session("XDG_SESSION_ID", "c1");

    RealMonitor real(folder_);
    ASSERT_TRUE(real.session->hasSession());
    const SystemMonitor& monitor = *real.monitor;
    EXPECT_EQ(monitor.state(), SystemState::normal);

    struct Step {
        const char* name;
        const char* service;
        const char* path;
        const char* interface;
        const char* method;
        GVariant* parameters;
        std::function<bool(const SystemState&)> reached;
    };
    const char* login1 = "org.freedesktop.login1";
    const char* sessionInterface = "org.freedesktop.login1.Session";
    // Lock and Unlock alone leave the lock state as it was; only SetLockedHint changes it. An
    // inactive session also counts as locked. The later steps keep sessionLocked true, so the
    // final state has all four flags set.
    Step steps[] = {
        {"lock requested", login1, sessionPath, sessionInterface, "Lock", nullptr, [](auto& s) { return !s.sessionLocked; }},
        {"locker holds the lock", login1, sessionPath, sessionInterface, "SetLockedHint", g_variant_new("(b)", TRUE),
            [](auto& s) { return s.sessionLocked; }},
        {"unlock requested", login1, sessionPath, sessionInterface, "Unlock", nullptr, [](auto& s) { return s.sessionLocked; }},
        {"locker lets go", login1, sessionPath, sessionInterface, "SetLockedHint", g_variant_new("(b)", FALSE),
            [](auto& s) { return !s.sessionLocked; }},
        {"session goes inactive", login1, sessionPath, mockInterface, "UpdateProperties",
            properties(sessionInterface, "Active", g_variant_new_boolean(FALSE)), [](auto& s) { return s.sessionLocked; }},
        {"machine prepares for sleep", login1, "/org/freedesktop/login1", mockInterface, "EmitSignal",
            signal("org.freedesktop.login1.Manager", "PrepareForSleep", g_variant_new_boolean(TRUE)), [](auto& s) { return s.screensAsleep; }},
        {"on battery", "org.freedesktop.UPower", "/org/freedesktop/UPower", mockInterface, "UpdateProperties",
            properties("org.freedesktop.UPower", "OnBattery", g_variant_new_boolean(TRUE)), [](auto& s) { return s.onBattery; }},
        {"power saver profile", "net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", mockInterface, "UpdateProperties",
            properties("net.hadess.PowerProfiles", "ActiveProfile", g_variant_new_string("power-saver")), [](auto& s) { return s.lowPowerMode; }},
    };
    for (auto& step : steps) {
        ASSERT_TRUE(bus_.call(step.service, step.path, step.interface, step.method, step.parameters)) << step.name;
        // Each step waits for its condition before the next one runs, so a step never rides on a
        // change from an earlier step.
        EXPECT_TRUE(iterateMainContextUntil([&] { return step.reached(monitor.state()); })) << step.name;
    }
    SystemState expected;
    expected.sessionLocked = expected.screensAsleep = expected.onBattery = expected.lowPowerMode = true;
    EXPECT_EQ(monitor.state(), expected);
}

TEST_F(MachineOnSystemBus, WithoutServicesOrBusTheReadersGiveQuietDefaults)
{
    struct Case {
        const char* name;
        std::string address;
    };
    // The second address names a socket that does not exist, so no connection can be made at all.
    const Case cases[] = {
        {"bus without services", bus_.address()},
        {"no bus at all", "unix:path=" + (folder_.path() / "no-socket").string()},
    };
    for (const auto& test : cases) {
        ScopedEnvironment systemBus("DBUS_SYSTEM_BUS_ADDRESS", test.address);
        ScopedEnvironment session("XDG_SESSION_ID", "c1");
        RealMonitor real(folder_);
        EXPECT_FALSE(real.session->hasSession()) << test.name;
        // Whether the bus has no services or cannot be reached, each reader returns its default
        // instead of failing.
        EXPECT_FALSE(real.session->isLocked()) << test.name;
        EXPECT_EQ(real.power->read(), PowerReading {}) << test.name;
        EXPECT_EQ(real.monitor->state(), SystemState::normal) << test.name;
    }
}

// How a program wires the monitor: the static readers reach the installed Linux readers.
TEST_F(MachineOnSystemBus, InstalledReadersServeTheStaticReaders)
{
    if (!testing::dbusmockAvailable())
        GTEST_SKIP() << "no python3-dbusmock";
    MockService logind(bus_, "logind");
    MockService upower(bus_, "upower", R"({"OnBattery": true})");
    ASSERT_TRUE(bus_.waitForOwner("org.freedesktop.login1"));
    ASSERT_TRUE(bus_.waitForOwner("org.freedesktop.UPower"));
    ASSERT_TRUE(bus_.call("org.freedesktop.login1", "/org/freedesktop/login1", mockInterface, "AddSession",
        g_variant_new("(ssusb)", "c1", "seat0", 1000u, "someone", TRUE)));
    ASSERT_TRUE(bus_.call("org.freedesktop.login1", sessionPath, "org.freedesktop.login1.Session", "SetLockedHint", g_variant_new("(b)", TRUE)));
    ScopedEnvironment systemBus("DBUS_SYSTEM_BUS_ADDRESS", bus_.address());
    ScopedEnvironment session("XDG_SESSION_ID", "c1");
    ScopedEnvironment display("DISPLAY", std::nullopt);

    LinuxMachineReaders readers;
    // install() makes the static SystemMonitor readers serve from these Linux readers.
    readers.install();
    SystemMonitor monitor(readers.eventSources(), SystemMonitor::readPower, [] { return false; }, SystemMonitor::readScreenLocked,
        SystemMonitor::liveLoadReader(), [] { return 0.0; });
    EXPECT_TRUE(monitor.state().onBattery);
    EXPECT_TRUE(SystemMonitor::readScreenLocked());
    auto load = SystemMonitor::liveLoadReader()();
    ASSERT_TRUE(load);
    // The live load sample includes this test process.
    EXPECT_TRUE(load->ownNanoseconds.contains(getpid()));
    // Once all three are uninstalled, the static readers fall back to empty defaults.
    installPowerSource(nullptr);
    installScreenLock(nullptr);
    installProcessTable(nullptr);
    EXPECT_EQ(SystemMonitor::readPower(), PowerReading {});
    EXPECT_FALSE(SystemMonitor::readScreenLocked());
    EXPECT_EQ(SystemMonitor::liveLoadReader()(), std::nullopt);
}

TEST(MachineOnSessionBus, ScreenSaverActivityReachesThePublishedState)
{
    testing::SessionBusDaemon bus;
    if (!bus.available() || !testing::dbusmockAvailable())
        GTEST_SKIP() << "no dbus-daemon or python3-dbusmock";
    installMainScheduler(std::make_shared<GLibScheduler>());
    {
        ScopedEnvironment sessionBus("DBUS_SESSION_BUS_ADDRESS", bus.address());
        const char* name = "org.freedesktop.ScreenSaver";
        // dbusmock runs in its own process, serving the ScreenSaver name, path and interface on
        // the private session bus.
        testing::ChildProcess saver({"/usr/bin/python3", "-m", "dbusmock", "--session", name, "/org/freedesktop/ScreenSaver", name}, {.pipeOutput = true});
        auto source = std::make_shared<ScreenSaverService>();
        SystemMonitor monitor({source}, [] { return PowerReading {}; }, [] { return false; }, [] { return false; },
            [] { return std::optional<CPULoadSample>(); }, [] { return 0.0; });
        // Wait for the mock to own its name by calling it until it answers.
        auto emit = [&](gboolean active) {
            GDBusConnection* connection = g_dbus_connection_new_for_address_sync(bus.address().c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr,
                nullptr, nullptr);
            GVariant* reply = nullptr;
            // Each call waits up to one second, and a failed attempt sleeps 50 ms before the next.
            // The 200 attempts give the child process time to claim its name.
            for (int attempt = 0; attempt < 200 && !reply; ++attempt) {
                reply = g_dbus_connection_call_sync(connection, name, "/org/freedesktop/ScreenSaver", mockInterface, "EmitSignal",
                    signal(name, "ActiveChanged", g_variant_new_boolean(active)), nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
                if (!reply)
                    g_usleep(50000);
            }
            // Each emit opens and closes its own connection, so nothing is left open on the bus.
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
            if (reply)
                g_variant_unref(reply);
            return reply != nullptr;
        };
        ASSERT_TRUE(emit(TRUE));
        EXPECT_TRUE(iterateMainContextUntil([&] { return monitor.state().screensaverRunning; }));
        ASSERT_TRUE(emit(FALSE));
        EXPECT_TRUE(iterateMainContextUntil([&] { return !monitor.state().screensaverRunning; }));
    }
    // The monitor and source are destroyed at the end of the block. The context is then drained
    // before the scheduler is removed.
    iterateMainContextUntil([] { return false; }, 0.05);
    installMainScheduler(nullptr);
}

}  // namespace
}  // namespace murel::Linux
