#include "linux/saver/ForeignDestroyWatch.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace murel::Linux {

namespace {

GdkFilterReturn filterDestroyEvents(GdkXEvent* xevent, GdkEvent*, gpointer data)
{
    // Taken before GDK reads the event, which would otherwise warn and destroy only its half.
    return static_cast<ForeignDestroyWatch*>(data)->handleEvent(xevent) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

}  // namespace

ForeignDestroyWatch::ForeignDestroyWatch(GtkWidget* window, std::function<void()> destroyed)
    : window_(window), destroyed_(std::move(destroyed))
{
    gdk_window_add_filter(nullptr, filterDestroyEvents, this);
    // Another client may destroy the window at any time, and GTK's drawing into it fails before
    // the destruction is heard of; GDK ends the program on an X error it did not expect. Ours
    // are told by the event instead.
    gdk_x11_display_error_trap_push(gdk_display_get_default());
}

ForeignDestroyWatch::~ForeignDestroyWatch()
{
    gdk_window_remove_filter(nullptr, filterDestroyEvents, this);
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
}

bool ForeignDestroyWatch::handleEvent(const void* event)
{
    const XEvent& xevent = *static_cast<const XEvent*>(event);
    if (xevent.type != DestroyNotify || told_)
        return false;
    // A window of ours that GDK did not destroy itself went with its top level.
    GdkWindow* toplevel = gtk_widget_get_window(window_);
    GdkWindow* gone = gdk_x11_window_lookup_for_display(gdk_display_get_default(), xevent.xdestroywindow.window);
    if (!toplevel || !gone || gdk_window_is_destroyed(gone) || gdk_window_get_toplevel(gone) != toplevel)
        return false;
    told_ = true;
    gtk_widget_hide(window_);
    gtk_widget_unrealize(window_);
    if (destroyed_)
        destroyed_();
    return true;
}

}  // namespace murel::Linux
