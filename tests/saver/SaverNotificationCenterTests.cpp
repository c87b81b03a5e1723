/*
 * Checks SaverNotificationCenter, which sits over a machine-wide center that may be absent.
 * Relayed system events reach only observers in this process and are never posted to the machine.
 * The fake's otherProcess view stands in for a second process. Posts made through the center do
 * reach that view, and with a null machine they are delivered locally instead.
 */
#include "saver/SaverNotificationCenter.h"

#include "fakes/FakeDistributedNotificationCenter.h"
#include "fakes/FakeSystemEventSource.h"
#include "fakes/ManualScheduler.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

class SaverNotificationCenterTests : public ::testing::Test {
protected:
    testing::ScopedManualScheduler scheduler;
    std::shared_ptr<testing::FakeDistributedNotificationCenter> machine = std::make_shared<testing::FakeDistributedNotificationCenter>();
    testing::FakeSystemEventSource source;
};

TEST_F(SaverNotificationCenterTests, SystemNoticesReachThisProcessOnly)
{
    SaverNotificationCenter center(machine);
    center.relay(source, SystemEvent::screenIsLocked, "locked");
    int here = 0, elsewhere = 0;
    auto subscription = center.observe("locked", [&] { ++here; });
    auto other = machine->otherProcess()->observe("locked", [&] { ++elsewhere; });

    // Only screenIsLocked was relayed, so the unlock raises nothing; here counts 1 while the
    // machine log stays empty.
    source.raise(SystemEvent::screenIsLocked);
    source.raise(SystemEvent::screenIsUnlocked);
    scheduler->runUntilIdle();
    EXPECT_EQ(here, 1);
    EXPECT_EQ(elsewhere, 0);
    EXPECT_TRUE(machine->posted().empty());

    // A machine post from elsewhere also reaches the local observer.
    machine->otherProcess()->post("locked");
    scheduler->runUntilIdle();
    EXPECT_EQ(here, 2);

    // Dropping the subscription stops both the relayed and the machine path.
    subscription.reset();
    source.raise(SystemEvent::screenIsLocked);
    machine->otherProcess()->post("locked");
    scheduler->runUntilIdle();
    EXPECT_EQ(here, 2);
}

TEST_F(SaverNotificationCenterTests, PostsGoToTheMachineAndWithoutOneStayHere)
{
    SaverNotificationCenter center(machine);
    int heard = 0;
    auto other = machine->otherProcess()->observe("changed", [&] { ++heard; });
    center.post("changed");
    scheduler->runUntilIdle();
    EXPECT_EQ(heard, 1);

    // Without a machine the post must loop back to this process's observers.
    SaverNotificationCenter alone(nullptr);
    int local = 0;
    auto subscription = alone.observe("changed", [&] { ++local; });
    alone.post("changed");
    scheduler->runUntilIdle();
    EXPECT_EQ(local, 1);
}

}  // namespace
}  // namespace murel
