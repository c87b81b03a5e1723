/*
 * Checks Observable, ChangeSignal and trackNextChange. An Observable holds a value and notifies
 * its observers only when set stores a different value. observe and subscribe return a
 * Subscription whose reset or destruction ends the observation. The signal cases cover observers
 * that end themselves or others, or add new ones, during notify, and subscriptions that outlive
 * their signal.
 */
#include "support/Observable.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace murel {
namespace {

TEST(Observable, NotifiesOnlyOnARealChange)
{
    Observable<int> value(1);
    std::vector<int> seen;
    Subscription subscription = value.observe([&](const int& current) { seen.push_back(current); });
    // set returns whether the value changed; storing an equal value notifies no one.
    EXPECT_FALSE(value.set(1));
    EXPECT_TRUE(value.set(2));
    EXPECT_FALSE(value.set(2));
    EXPECT_TRUE(value.set(3));
    EXPECT_EQ(seen, (std::vector<int> {2, 3}));

    subscription.reset();
    value.set(4);
    EXPECT_EQ(seen, (std::vector<int> {2, 3}));
}

TEST(Observable, EndsObservationsWhenSubscriptionsGo)
{
    Observable<int> value;
    int calls = 0;
    {
        Subscription scoped = value.observe([&](const int&) { ++calls; });
        // The observation survives the move, so set(1) is seen once, and it ends when the block's
        // subscriptions go.
        Subscription moved = std::move(scoped);
        value.set(1);
    }
    value.set(2);
    EXPECT_EQ(calls, 1);
}

TEST(ChangeSignal, AnObserverRemovedDuringNotifyIsNotCalledAgain)
{
    ChangeSignal signal;
    std::vector<std::string> calls;
    Subscription second;
    Subscription first = signal.subscribe([&] {
        calls.push_back("first");
        // first resets second while notify is running, so second is skipped in that same round and
        // is never called afterwards.
        second.reset();
    });
    second = signal.subscribe([&] { calls.push_back("second"); });
    signal.notify();
    signal.notify();
    EXPECT_EQ(calls, (std::vector<std::string> {"first", "first"}));
}

TEST(ChangeSignal, AnObserverMayEndItsOwnSubscriptionAndAddOthers)
{
    ChangeSignal signal;
    int selfEnding = 0;
    int added = 0;
    std::optional<Subscription> own;
    std::vector<Subscription> later;
    own = signal.subscribe([&] {
        ++selfEnding;
        own.reset();
        // A subscription added during notify is not called in that round. added stays 0 after the
        // first notify and reaches 1 on the second, while the observer that ended itself runs only
        // once.
        later.push_back(signal.subscribe([&] { ++added; }));
    });
    signal.notify();
    EXPECT_EQ(added, 0);
    signal.notify();
    EXPECT_EQ(selfEnding, 1);
    EXPECT_EQ(added, 1);
}

TEST(ChangeSignal, ASubscriptionMayOutliveItsSignal)
{
    Subscription subscription;
    {
        ChangeSignal signal;
        subscription = signal.subscribe([] {});
    }
    // Resetting after the signal has been destroyed must still be allowed.
    subscription.reset();
}

TEST(TrackNextChange, FiresOnceForTheFirstChangeOfAnySignal)
{
    Observable<int> first;
    Observable<int> second;
    int fired = 0;
    // Only the first of these three changes fires; later changes on either signal are ignored.
    Subscription tracking = trackNextChange({&first.signal(), &second.signal()}, [&] { ++fired; });
    second.set(1);
    first.set(1);
    second.set(2);
    EXPECT_EQ(fired, 1);
}

TEST(TrackNextChange, CanBeRearmedFromItsOwnCallback)
{
    Observable<int> value;
    int fired = 0;
    Subscription tracking;
    // arm replaces tracking from inside that tracker's own callback, which must be allowed while
    // the callback is still running.
    std::function<void()> arm = [&] {
        tracking = trackNextChange({&value.signal()}, [&] {
            ++fired;
            arm();
        });
    };
    arm();
    value.set(1);
    EXPECT_EQ(fired, 1);
    value.set(2);
    EXPECT_EQ(fired, 2);
}

TEST(TrackNextChange, StopsWhenItsSubscriptionIsReset)
{
    Observable<int> value;
    int fired = 0;
    Subscription tracking = trackNextChange({&value.signal()}, [&] { ++fired; });
    tracking.reset();
    value.set(1);
    EXPECT_EQ(fired, 0);
}

}  // namespace
}  // namespace murel
