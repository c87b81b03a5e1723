#include "linux/wallpaper/EwmhWindowList.h"

#include "linux/wallpaper/GdkScreenList.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <string>

namespace murel::Linux {

namespace {

constexpr std::int64_t otherLayer = 1;

std::vector<unsigned long> cardinalsOrAtoms(Display* display, Window window, const char* name, Atom type)
{
    Atom property = XInternAtom(display, name, False);
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actualType, &format, &count, &remaining, &data) == Success
        && data && format == 32) {
        auto* items = reinterpret_cast<unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return values;
}

bool hasAtom(Display* display, const std::vector<unsigned long>& atoms, const char* name)
{
    Atom wanted = XInternAtom(display, name, False);
    return std::find(atoms.begin(), atoms.end(), wanted) != atoms.end();
}

std::int64_t layer(Display* display, Window window)
{
    auto types = cardinalsOrAtoms(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    // A managed window without a type is a normal one.
    if (types.empty())
        return 0;
    for (const char* ordinary : {"_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR"})
        if (hasAtom(display, types, ordinary))
            return 0;
    return otherLayer;
}

std::optional<Rect> frameOf(Display* display, Window window, Window root)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return std::nullopt;
    int x = 0;
    int y = 0;
    Window child;
    if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child))
        return std::nullopt;
    // The window manager's decorations are part of what covers the desktop.
    auto extents = cardinalsOrAtoms(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    double left = extents.size() == 4 ? double(extents[0]) : 0;
    double right = extents.size() == 4 ? double(extents[1]) : 0;
    double top = extents.size() == 4 ? double(extents[2]) : 0;
    double bottom = extents.size() == 4 ? double(extents[3]) : 0;
    return Rect {x - left, y - top, attributes.width + left + right, attributes.height + top + bottom};
}

}  // namespace

std::optional<std::vector<OnScreenWindow>> EwmhWindowList::onScreenWindows() const
{
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    if (!gdkDisplay || !GDK_IS_X11_DISPLAY(gdkDisplay))
        return std::nullopt;
    Display* display = GDK_DISPLAY_XDISPLAY(gdkDisplay);
    Window root = DefaultRootWindow(display);
    // Windows may go away while they are read.
    gdk_x11_display_error_trap_push(gdkDisplay);
    Atom stackingAtom = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", True);
    if (stackingAtom == None) {
        gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
        return std::nullopt;
    }
    auto clients = cardinalsOrAtoms(display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    DesktopCoordinates coordinates = DesktopCoordinates::current();
    std::vector<OnScreenWindow> windows;
    // The property lists bottom to top; the window list goes front to back.
    for (auto client = clients.rbegin(); client != clients.rend(); ++client) {
        Window window = *client;
        auto states = cardinalsOrAtoms(display, window, "_NET_WM_STATE", XA_ATOM);
        if (hasAtom(display, states, "_NET_WM_STATE_HIDDEN"))
            continue;
        auto frame = frameOf(display, window, root);
        if (!frame)
            continue;
        OnScreenWindow entry {layer(display, window), std::nullopt, coordinates.toWindowServer(coordinates.fromPixels(*frame))};
        auto opacity = cardinalsOrAtoms(display, window, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL);
        if (!opacity.empty())
            entry.alpha = double(opacity[0] & 0xFFFFFFFFul) / 0xFFFFFFFFul;
        windows.push_back(entry);
    }
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
    return windows;
}

}  // namespace murel::Linux
