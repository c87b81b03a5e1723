/*
 * Counts the holders of property-change events on each root window, with the count kept on the
 * root GdkWindow itself so that every instance on that display shares it. The first holder sets
 * GDK_PROPERTY_CHANGE_MASK through GDK only if it is not already set, and records that it set it.
 * The last holder clears the bit only in that case.
 */
#include "linux/wallpaper/RootPropertySelection.h"

#include <gdk/gdk.h>

namespace murel::Linux {

namespace {

// Kept on the root window itself: the holders on its display, and whether the bit is theirs.
constexpr const char* holdersKey = "murel-root-property-holders";

struct Holders {
    int count = 0;
    bool added = false;
};

// Made on first use and freed together with the root window through the destroy notify.
Holders& holdersOf(GdkWindow* root)
{
    auto* holders = static_cast<Holders*>(g_object_get_data(G_OBJECT(root), holdersKey));
    if (!holders) {
        holders = static_cast<Holders*>(CallbackData<Holders>::handOver(std::make_unique<Holders>()));
        g_object_set_data_full(G_OBJECT(root), holdersKey, holders, CallbackData<Holders>::destroy);
    }
    return *holders;
}

}  // namespace

RootPropertySelection::RootPropertySelection(GdkDisplay* display)
    : root_(GObjectRef<GdkWindow>::retain(gdk_screen_get_root_window(gdk_display_get_default_screen(display))))
{
    Holders& holders = holdersOf(root_.get());
    // Only the first holder, whose count was 0, touches the mask; later holders only add to the
    // count.
    if (holders.count++ > 0)
        return;
    GdkEventMask events = gdk_window_get_events(root_.get());
    if (!(events & GDK_PROPERTY_CHANGE_MASK)) {
        gdk_window_set_events(root_.get(), GdkEventMask(events | GDK_PROPERTY_CHANGE_MASK));
        holders.added = true;
    }
}

RootPropertySelection::~RootPropertySelection()
{
    Holders& holders = holdersOf(root_.get());
    // With two holders, the first destructor leaves the count at 1 and returns; the second brings
    // it to 0 and clears the bit only if a holder had added it.
    if (--holders.count > 0 || !holders.added)
        return;
    holders.added = false;
    if (!gdk_window_is_destroyed(root_.get()))
        gdk_window_set_events(root_.get(), GdkEventMask(gdk_window_get_events(root_.get()) & ~GDK_PROPERTY_CHANGE_MASK));
}

}  // namespace murel::Linux
