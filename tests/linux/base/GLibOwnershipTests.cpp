/*
 * Checks the GLib ownership helpers. GObjectRef takes, adds, copies, moves, releases and sinks
 * references; outParameter fills a GError out-argument; CallbackData hands owned data to a GLib
 * source and frees it when the source goes. Reference counts are read straight from the object,
 * and each case starts from a fresh object the test holds one reference to. After the owners are
 * gone, a count above 1 means a reference leaked, and a count below 1 means one was dropped.
 */
#include "linux/base/GLibOwnership.h"

#include <gtest/gtest.h>

#include <functional>

namespace murel {
namespace {

using Linux::GObjectRef;

// Reads GObject's public ref_count field directly, so checking the count takes no reference of its
// own.
guint referencesOf(GObject* object) { return object->ref_count; }

// Each case holds owners of an object the test keeps one reference to, and returns the count
// while they hold it; once they are gone the test's own reference must be the only one left.
TEST(GLibOwnership, EachOwnerHoldsExactlyTheReferencesItSays)
{
    struct Case {
        const char* name;
        std::function<guint(GObject*)> whileHeld;
        guint expected;
    };
    const Case cases[] = {
        {"adopt takes the caller's reference over", [](GObject* object) {
             // g_object_ref makes the reference that adopt takes over, so the count is 2: the
             // test's one and ref's one.
             auto ref = GObjectRef<GObject>::adopt(G_OBJECT(g_object_ref(object)));
             return referencesOf(object);
         }, 2},
        {"retain adds one", [](GObject* object) {
             auto ref = GObjectRef<GObject>::retain(object);
             return referencesOf(object);
         }, 2},
        {"a copy holds one of its own", [](GObject* object) {
             auto ref = GObjectRef<GObject>::retain(object);
             GObjectRef<GObject> copy = ref;
             // Three holders: the test, ref and copy.
             return referencesOf(object);
         }, 3},
        {"copying over an owner of the same object", [](GObject* object) {
             auto ref = GObjectRef<GObject>::retain(object);
             auto other = GObjectRef<GObject>::retain(object);
             // Assigning an owner of the same object must give up other's reference and take one
             // for ref. The count stays 3: test, ref, other.
             other = ref;
             return referencesOf(object);
         }, 3},
        {"a move passes its one on", [](GObject* object) {
             auto ref = GObjectRef<GObject>::retain(object);
             GObjectRef<GObject> moved = std::move(ref);
             // The moved-from ref holds nothing, so only the test and moved count: 2.
             return referencesOf(object);
         }, 2},
        {"moving over an owner gives up what it held", [](GObject* object) {
             auto ref = GObjectRef<GObject>::retain(object);
             auto other = GObjectRef<GObject>::retain(object);
             // other drops the reference it held and takes over ref's, so the count falls from 3
             // to 2.
             other = std::move(ref);
             return referencesOf(object);
         }, 2},
        {"release hands the reference to the caller", [](GObject* object) {
             auto ref = GObjectRef<GObject>::retain(object);
             GObject* released = ref.release();
             // The count is read while the caller still holds the released reference. It is
             // dropped right after, or the check for 1 below would see 2.
             guint count = referencesOf(object);
             g_object_unref(released);
             return count;
         }, 2},
        {"sink of an object that does not float adds one", [](GObject* object) {
             // An object of plain G_TYPE_OBJECT is never floating, so sink acts like retain here.
             auto ref = GObjectRef<GObject>::sink(object);
             return referencesOf(object);
         }, 2},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
        EXPECT_EQ(testCase.whileHeld(object), testCase.expected);
        // The case's owners are locals of its lambda and are destroyed when it returns, so only
        // the test's reference may remain.
        EXPECT_EQ(referencesOf(object), 1u);
        g_object_unref(object);
    }
}

TEST(GLibOwnership, SinkTakesAFloatingObjectsOnlyReference)
{
    // An initially unowned object starts with one floating reference. The weak pointer sets
    // watched to null once the object is finalized.
    gpointer watched = g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr);
    g_object_add_weak_pointer(G_OBJECT(watched), &watched);
    {
        auto ref = GObjectRef<GObject>::sink(G_OBJECT(watched));
        EXPECT_FALSE(g_object_is_floating(ref.get()));
        // sink turns the floating reference into ref's own instead of adding one. The count is 1,
        // so leaving the block finalizes the object, which the null check after it shows.
        EXPECT_EQ(referencesOf(ref.get()), 1u);
    }
    EXPECT_EQ(watched, nullptr);
}

TEST(GLibOwnership, OutParameterOwnsWhatTheCallReports)
{
    const GQuark domain = g_quark_from_static_string("test");
    Linux::GLibOwned<GError> error;
    // outParameter yields the GError** that the call fills, and error owns whatever the call put
    // there.
    g_set_error_literal(Linux::outParameter(error), domain, 1, "failed");
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->message, "failed");
    // Passed again, it starts empty (GLib refuses to set an error over another) and ends with
    // what the later call reported, which may be nothing.
    g_set_error_literal(Linux::outParameter(error), domain, 2, "again");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 2);
    auto reportsNothing = [](GError**) {};
    reportsNothing(Linux::outParameter(error));
    EXPECT_FALSE(error);
}

TEST(GLibOwnership, CallbackDataIsDestroyedWithItsSource)
{
    struct Counted {
        explicit Counted(int* count) : destroyed(count) {}
        ~Counted() { ++*destroyed; }
        int* destroyed;
    };
    int destroyed = 0;
    using Data = Linux::CallbackData<Counted>;
    // handOver passes the Counted to the idle source as its user data, and Data::destroy is the
    // destroy notify GLib calls when the source is removed. The callback returns G_SOURCE_CONTINUE
    // and the context is never iterated, so only g_source_remove ends the source.
    guint source = g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); },
        Data::handOver(std::make_unique<Counted>(&destroyed)), Data::destroy);
    EXPECT_EQ(destroyed, 0);
    g_source_remove(source);
    // Removing the source ran the destroy notify, which freed the Counted exactly once.
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace murel
