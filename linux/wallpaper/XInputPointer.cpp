#include "linux/wallpaper/XInputPointer.h"

#include "linux/wallpaper/GdkScreenList.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <cstring>

namespace murel::Linux {

namespace {

Display* xDisplay()
{
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

}  // namespace

struct XInputPointer::Filter {
    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data)
    {
        auto* self = static_cast<XInputPointer*>(data);
        auto* event = static_cast<XEvent*>(native);
        // GDK has fetched the cookie's data before the filters run.
        if (event->type != GenericEvent || event->xcookie.extension != self->opcode_ || !event->xcookie.data)
            return GDK_FILTER_CONTINUE;
        auto* raw = static_cast<XIRawEvent*>(event->xcookie.data);
        // Each event comes once from its physical device and once more from the master that
        // device drives: only the first counts.
        if (raw->deviceid != raw->sourceid)
            return GDK_FILTER_CONTINUE;
        if (event->xcookie.evtype == XI_RawMotion)
            self->deliver(false);
        else if (event->xcookie.evtype == XI_RawButtonPress && raw->detail == 1)
            self->deliver(true);
        return GDK_FILTER_CONTINUE;
    }
};

XInputPointer::XInputPointer()
{
    Display* display = xDisplay();
    int event = 0;
    int error = 0;
    // GDK has announced its own XInput2 version; asking for a lower one would be an error.
    int major = 2;
    int minor = 3;
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    if (!display || !XQueryExtension(display, "XInputExtension", &opcode_, &event, &error)) {
        opcode_ = -1;
        return;
    }
    gdk_x11_display_error_trap_push(gdkDisplay);
    Status status = XIQueryVersion(display, &major, &minor);
    if (gdk_x11_display_error_trap_pop(gdkDisplay) || status != Success || major < 2)
        opcode_ = -1;
}

XInputPointer::~XInputPointer()
{
    monitors_.clear();
    select(false);
}

std::optional<Pointer::MonitorToken> XInputPointer::addGlobalMonitor(Handler handler)
{
    if (opcode_ < 0)
        return std::nullopt;
    monitors_.emplace(++lastToken_, std::move(handler));
    select(true);
    return lastToken_;
}

void XInputPointer::removeMonitor(MonitorToken token)
{
    monitors_.erase(token);
    if (monitors_.empty())
        select(false);
}

void XInputPointer::select(bool on)
{
    Display* display = xDisplay();
    if (!display || on == filtering_)
        return;
    // A selection replaces this client's whole mask for the window, and GDK's device manager
    // has its own in it (device hierarchy, device and property changes): only the raw bits
    // change, GDK's stay.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    Window root = DefaultRootWindow(display);
    int count = 0;
    if (XIEventMask* selected = XIGetSelectedEvents(display, root, &count)) {
        for (int index = 0; index < count; ++index)
            if (selected[index].deviceid == XIAllDevices)
                std::memcpy(bits, selected[index].mask, std::min<size_t>(sizeof(bits), selected[index].mask_len));
        XFree(selected);
    }
    for (int type : {XI_RawMotion, XI_RawButtonPress}) {
        if (on)
            XISetMask(bits, type);
        else
            XIClearMask(bits, type);
    }
    // Raw events of master devices reach only clients that select them for every device.
    XIEventMask mask {XIAllDevices, sizeof(bits), bits};
    XISelectEvents(display, root, &mask, 1);
    XFlush(display);
    if (on)
        gdk_window_add_filter(nullptr, Filter::filter, this);
    else
        gdk_window_remove_filter(nullptr, Filter::filter, this);
    filtering_ = on;
}

void XInputPointer::deliver(bool isDown)
{
    auto current = monitors_;
    for (auto& [token, handler] : current)
        if (monitors_.contains(token))
            handler(isDown);
}

Point XInputPointer::location() const
{
    Display* display = xDisplay();
    if (!display)
        return {};
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int buttons = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY, &buttons);
    DesktopCoordinates coordinates = DesktopCoordinates::current();
    return coordinates.toGlobal(coordinates.fromPixels(Point {double(rootX), double(rootY)}));
}

}  // namespace murel::Linux
