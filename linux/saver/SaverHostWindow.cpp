#include "linux/saver/SaverHostWindow.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <charconv>

namespace murel::Linux {

namespace {

Display* xDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

GdkFilterReturn filterHostEvents(GdkXEvent* xevent, GdkEvent*, gpointer data);

}  // namespace

std::optional<unsigned long> SaverHostWindow::parseWindowID(std::string_view text)
{
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    unsigned long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // X ids have their top three bits clear; Xlib would silently cut a larger number to the id
    // of some other window.
    constexpr unsigned long largestID = 0x1fffffff;
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 || value > largestID)
        return std::nullopt;
    return value;
}

unsigned long SaverHostWindow::rootWindow() { return DefaultRootWindow(xDisplay()); }

std::optional<Size> SaverHostWindow::sizeOf(unsigned long window)
{
    GdkDisplay* display = gdk_display_get_default();
    XWindowAttributes attributes;
    gdk_x11_display_error_trap_push(display);
    Status status = XGetWindowAttributes(xDisplay(), window, &attributes);
    if (gdk_x11_display_error_trap_pop(display) || !status)
        return std::nullopt;
    return Size {double(attributes.width), double(attributes.height)};
}

std::unique_ptr<SaverHostWindow> SaverHostWindow::embed(unsigned long host, GtkWidget* window, Callbacks callbacks)
{
    GdkDisplay* display = gdk_display_get_default();
    Display* x = xDisplay();
    XWindowAttributes attributes;
    gdk_x11_display_error_trap_push(display);
    Status status = XGetWindowAttributes(x, host, &attributes);
    if (status)
        XSelectInput(x, host, attributes.your_event_mask | StructureNotifyMask);
    if (gdk_x11_display_error_trap_pop(display) || !status)
        return nullptr;

    std::unique_ptr<SaverHostWindow> hostWindow(new SaverHostWindow(host, window, std::move(callbacks)));
    hostWindow->size_ = {double(attributes.width), double(attributes.height)};
    hostWindow->viewable_ = attributes.map_state == IsViewable;
    hostWindow->isRoot_ = host == DefaultRootWindow(x);
    gdk_window_add_filter(nullptr, filterHostEvents, hostWindow.get());

    gtk_window_move(GTK_WINDOW(window), 0, 0);
    gtk_window_resize(GTK_WINDOW(window), attributes.width, attributes.height);
    gtk_widget_realize(window);
    // Once the host is destroyed, so are the windows embedded in it, and GTK's drawing into
    // them fails before the destruction is heard of. GDK ends the program on an X error it did
    // not expect, so every error is expected from the reparenting on (a host that goes right
    // after it included); the host's end is told by events.
    gdk_x11_display_error_trap_push(display);
    hostWindow->trapped_ = true;
    if (!hostWindow->isRoot_) {
        gdk_x11_display_error_trap_push(display);
        XReparentWindow(x, GDK_WINDOW_XID(gtk_widget_get_window(window)), host, 0, 0);
        XSync(x, False);
        if (gdk_x11_display_error_trap_pop(display))
            return nullptr;
    }
    gtk_widget_show(window);
    return hostWindow;
}

SaverHostWindow::SaverHostWindow(unsigned long host, GtkWidget* window, Callbacks callbacks)
    : host_(host), window_(window), callbacks_(std::move(callbacks))
{
}

SaverHostWindow::~SaverHostWindow()
{
    gdk_window_remove_filter(nullptr, filterHostEvents, this);
    if (trapped_)
        gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
}

bool SaverHostWindow::takenWithHost(unsigned long destroyed) const
{
    // The X server destroys the embedded windows before the host, so GDK hears of its own window
    // going first. A window GDK did not destroy itself is one the host took with it.
    GdkWindow* embedded = gtk_widget_get_window(window_);
    GdkWindow* gone = gdk_x11_window_lookup_for_display(gdk_display_get_default(), destroyed);
    return embedded && gone && !gdk_window_is_destroyed(gone) && gdk_window_get_toplevel(gone) == embedded;
}

void SaverHostWindow::hostGone()
{
    if (gone_)
        return;
    gone_ = true;
    // Its X windows are already gone; unrealizing the window now lets GTK and GDK take it down
    // the ordinary way (frame clock, signal handlers, window table) instead of as a foreign
    // destruction they complain about. The X errors of that are trapped.
    gtk_widget_hide(window_);
    gtk_widget_unrealize(window_);
    if (callbacks_.destroyed)
        callbacks_.destroyed();
}

void SaverHostWindow::handleEvent(const void* event)
{
    const XEvent& xevent = *static_cast<const XEvent*>(event);
    if (xevent.type == DestroyNotify && !isRoot_ && takenWithHost(xevent.xdestroywindow.window)) {
        hostGone();
        return;
    }
    if (xevent.xany.window != host_)
        return;
    switch (xevent.type) {
    case ConfigureNotify: {
        Size size {double(xevent.xconfigure.width), double(xevent.xconfigure.height)};
        if (size == size_)
            return;
        size_ = size;
        gtk_window_resize(GTK_WINDOW(window_), xevent.xconfigure.width, xevent.xconfigure.height);
        if (callbacks_.sizeChanged)
            callbacks_.sizeChanged(size);
        return;
    }
    case MapNotify:
    case UnmapNotify: {
        bool viewable = xevent.type == MapNotify;
        if (viewable == viewable_)
            return;
        viewable_ = viewable;
        if (callbacks_.viewableChanged)
            callbacks_.viewableChanged(viewable);
        return;
    }
    case DestroyNotify:
        if (xevent.xdestroywindow.window == host_)
            hostGone();
        return;
    default:
        return;
    }
}

namespace {

GdkFilterReturn filterHostEvents(GdkXEvent* xevent, GdkEvent*, gpointer data)
{
    static_cast<SaverHostWindow*>(data)->handleEvent(xevent);
    return GDK_FILTER_CONTINUE;
}

}  // namespace

}  // namespace murel::Linux
