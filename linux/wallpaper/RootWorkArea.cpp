/*
 * Caches the current desktop's work area, read from the root properties _NET_WORKAREA and
 * _NET_CURRENT_DESKTOP. A GDK filter on all windows watches PropertyNotify for either atom on the
 * default root window and empties the cache; the RootPropertySelection member keeps those events
 * selected. current() reads both properties only when the cache is empty, and it stores the result
 * even when that result is absence.
 */
#include "linux/wallpaper/RootWorkArea.h"

#include "linux/wallpaper/X11Properties.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace murel::Linux {

struct RootWorkArea::Filter {
    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data)
    {
        auto* self = static_cast<RootWorkArea*>(data);
        auto* event = static_cast<XEvent*>(native);
        Display* display = GDK_DISPLAY_XDISPLAY(self->display());
        // Events from other displays, other windows or other atoms leave the cache alone; every
        // event still goes on to GDK.
        if (event->type == PropertyNotify && event->xproperty.display == display && event->xproperty.window == DefaultRootWindow(display)
            && (event->xproperty.atom == self->workAreaAtom_ || event->xproperty.atom == self->currentDesktopAtom_))
            self->known_.reset();
        return GDK_FILTER_CONTINUE;
    }
};

RootWorkArea::RootWorkArea(GdkDisplay* display)
    : display_(GObjectRef<GdkDisplay>::retain(display))
    , rootProperties_(display)
    , workAreaAtom_(gdk_x11_get_xatom_by_name_for_display(display, "_NET_WORKAREA"))
    , currentDesktopAtom_(gdk_x11_get_xatom_by_name_for_display(display, "_NET_CURRENT_DESKTOP"))
{
    gdk_window_add_filter(nullptr, Filter::filter, this);
}

RootWorkArea::~RootWorkArea() { gdk_window_remove_filter(nullptr, Filter::filter, this); }

std::optional<Rect> RootWorkArea::current()
{
    if (known_)
        return *known_;
    Display* x = GDK_DISPLAY_XDISPLAY(display());
    auto areas = longsOfProperty(x, DefaultRootWindow(x), workAreaAtom_, XA_CARDINAL);
    auto current = longsOfProperty(x, DefaultRootWindow(x), currentDesktopAtom_, XA_CARDINAL);
    // A current desktop that cannot be read counts as desktop 0.
    size_t desktop = current.empty() ? 0 : static_cast<size_t>(current[0]);
    // _NET_WORKAREA holds four values per desktop, so desktop 2 needs at least 12 values and reads
    // indices 8 to 11. A list that is too short, or missing, caches absence, so the next call
    // makes no X request either.
    if (areas.size() < 4 * (desktop + 1))
        known_.emplace(std::nullopt);
    else
        known_.emplace(Rect {double(long(areas[4 * desktop])), double(long(areas[4 * desktop + 1])), double(long(areas[4 * desktop + 2])), double(long(areas[4 * desktop + 3]))});
    return *known_;
}

}  // namespace murel::Linux
