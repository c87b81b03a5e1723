#include "linux/wallpaper/RootWorkArea.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace murel::Linux {

namespace {

std::vector<long> rootCardinals(Display* display, Atom name)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, DefaultRootWindow(display), name, 0, 1024, False, XA_CARDINAL, &type, &format, &count, &remaining, &data) == Success
        && data && format == 32) {
        auto* items = reinterpret_cast<long*>(data);
        values.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return values;
}

}  // namespace

struct RootWorkArea::Filter {
    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data)
    {
        auto* self = static_cast<RootWorkArea*>(data);
        auto* event = static_cast<XEvent*>(native);
        Display* display = GDK_DISPLAY_XDISPLAY(self->display());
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
    auto areas = rootCardinals(x, workAreaAtom_);
    auto current = rootCardinals(x, currentDesktopAtom_);
    size_t desktop = current.empty() ? 0 : static_cast<size_t>(current[0]);
    if (areas.size() < 4 * (desktop + 1))
        known_.emplace(std::nullopt);
    else
        known_.emplace(Rect {double(areas[4 * desktop]), double(areas[4 * desktop + 1]), double(areas[4 * desktop + 2]), double(areas[4 * desktop + 3])});
    return *known_;
}

}  // namespace murel::Linux
