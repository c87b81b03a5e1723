/*
 * Fills a GTK window with an overlay that holds one web view and, above it, the clock, and answers
 * a saver's questions about its window and screen from GDK. The web view is tracked through a weak
 * pointer, so every query answers as for no view once it is destroyed. A fade-in runs as a GLib
 * timeout whose data, a Fade, owns the step state and clears the surface's source id when it ends,
 * which stopFade relies on.
 */
#include "linux/saver/GtkSaverSurface.h"

#include "linux/base/GLibOwnership.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>

namespace murel::Linux {

namespace {

GdkMonitor* windowMonitor(GtkWidget* window)
{
    GdkDisplay* display = gtk_widget_get_display(window);
    if (GdkWindow* gdkWindow = gtk_widget_get_window(window))
        if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdkWindow))
            return monitor;
    // The window's monitor when realized, else the primary one, else the first; this can still be
    // null when the display has no monitor.
    return gdk_display_get_primary_monitor(display) ?: gdk_display_get_monitor(display, 0);
}

Size monitorSize(GdkMonitor* monitor)
{
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    return {double(geometry.width), double(geometry.height)};
}

// One fade of a web view; its timeout source owns it.
struct Fade {
    // Watches the view weakly, so a view destroyed mid-fade stops the steps instead of being
    // written to.
    Fade(GtkWidget* view, double duration, unsigned* sourceID) : widget(view), seconds(duration), source(sourceID)
    {
        g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&widget));
    }
    ~Fade()
    {
        if (widget)
            g_object_remove_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&widget));
        *source = 0;
    }
    Fade(const Fade&) = delete;
    Fade& operator=(const Fade&) = delete;

    GtkWidget* widget;  // cleared when the view goes first
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double seconds;
    // The surface's source id, cleared when the fade ends.
    unsigned* source;
};

}  // namespace

GtkSaverSurface::GtkSaverSurface(GtkWidget* window) : window_(window), overlay_(gtk_overlay_new())
{
    // Black behind the web view, which starts transparent and fades in over it; the theme's
    // window colour would show through as a grey veil.
    GtkCssProvider* black = gtk_css_provider_new();
    gtk_css_provider_load_from_data(black, "* { background-color: black; background-image: none; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(black), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context keeps its own reference to the provider.
    g_object_unref(black);
    gtk_container_add(GTK_CONTAINER(window_), overlay_);
    gtk_widget_show(overlay_);
    GtkAllocation allocation;
    gtk_widget_get_allocation(window_, &allocation);
    // Each side is at least 1, whatever the allocation reads now.
    bounds_ = {double(std::max(allocation.width, 1)), double(std::max(allocation.height, 1))};
}

GtkSaverSurface::~GtkSaverSurface()
{
    stopFade();
    // The web view may outlive the surface (its stage holds it); it must not write here then.
    if (webView_)
        g_object_remove_weak_pointer(G_OBJECT(webView_), reinterpret_cast<gpointer*>(&webView_));
}

bool GtkSaverSurface::windowHasScreen() const
{
    // Needs the surface attached, the window realized and a monitor found.
    return attached_ && gtk_widget_get_window(window_) && windowMonitor(window_);
}

std::optional<Size> GtkSaverSurface::screenSize() const
{
    if (GdkMonitor* monitor = windowMonitor(window_))
        return monitorSize(monitor);
    return std::nullopt;
}

std::vector<Size> GtkSaverSurface::displaySizes() const
{
    GdkDisplay* display = gtk_widget_get_display(window_);
    std::vector<Size> sizes;
    for (int index = 0; index < gdk_display_get_n_monitors(display); ++index)
        sizes.push_back(monitorSize(gdk_display_get_monitor(display, index)));
    return sizes;
}

std::optional<std::int64_t> GtkSaverSurface::displayMaxFps() const
{
    GdkMonitor* monitor = windowMonitor(window_);
    if (!monitor)
        return std::nullopt;
    // Millihertz; a virtual display may not know its rate.
    int rate = gdk_monitor_get_refresh_rate(monitor);
    if (rate <= 0)
        return 60;
    // Rounded to whole hertz: 59951 millihertz gives (59951 + 500) / 1000 = 60, and 143856 gives
    // 144; an unknown rate counts as 60.
    return std::int64_t((rate + 500) / 1000);
}

double GtkSaverSurface::backingScale() const
{
    // 0 stands for no scale while the view is not in its window.
    return attached_ ? double(gtk_widget_get_scale_factor(window_)) : 0;
}

bool GtkSaverSurface::windowIsVisible() const { return gtk_widget_get_visible(window_) || marked_; }

bool GtkSaverSurface::markWindowVisible()
{
    if (marked_)
        return false;
    // Shows the window once; later calls change nothing and answer false.
    marked_ = true;
    gtk_widget_show(window_);
    return true;
}

std::string GtkSaverSurface::windowClassName() const { return G_OBJECT_TYPE_NAME(window_); }

void GtkSaverSurface::addWebView(NativeView view)
{
    // A running fade belongs to the old view, so it ends, and the weak pointer moves to the new
    // view.
    stopFade();
    if (webView_)
        g_object_remove_weak_pointer(G_OBJECT(webView_), reinterpret_cast<gpointer*>(&webView_));
    webView_ = GTK_WIDGET(view.handle);
    g_object_add_weak_pointer(G_OBJECT(webView_), reinterpret_cast<gpointer*>(&webView_));
    // The overlay holds a single child, so the previous one is removed first.
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(overlay_)))
        gtk_container_remove(GTK_CONTAINER(overlay_), old);
    // Starts invisible; fadeInWebView brings it up.
    gtk_widget_set_opacity(webView_, 0);
    gtk_container_add(GTK_CONTAINER(overlay_), webView_);
    gtk_widget_show(webView_);
}

double GtkSaverSurface::webViewAlpha() const { return webView_ ? gtk_widget_get_opacity(webView_) : 0; }

void GtkSaverSurface::fadeInWebView(Duration duration)
{
    stopFade();
    if (!webView_)
        return;
    using FadeData = CallbackData<Fade>;
    auto fade = std::make_unique<Fade>(webView_, duration.count(), &fadeSource_);
    // About every 16 ms the opacity is set to elapsed time over duration, capped at 1: a 2-second
    // fade is at 0.25 after 0.5 seconds, and a duration of 0 or less jumps to 1 at the first step.
    // Removing the source destroys the Fade, which resets fadeSource_.
    fadeSource_ = g_timeout_add_full(G_PRIORITY_DEFAULT, 16, [](gpointer data) -> gboolean {
        const Fade& fade = FadeData::of(data);
        if (!fade.widget)
            return G_SOURCE_REMOVE;
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - fade.start).count();
        double alpha = fade.seconds > 0 ? std::min(1.0, elapsed / fade.seconds) : 1.0;
        gtk_widget_set_opacity(fade.widget, alpha);
        return alpha < 1 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }, FadeData::handOver(std::move(fade)), FadeData::destroy);
    // The first step is at once, so that the alpha is no longer 0 when the next palette comes.
    gtk_widget_set_opacity(webView_, 0.01);
}

void GtkSaverSurface::stopFade()
{
    // g_source_remove runs the Fade's destructor, which sets fadeSource_ back to 0.
    if (fadeSource_)
        g_source_remove(fadeSource_);
}

void GtkSaverSurface::refreshWebViewVisibility()
{
    if (!webView_)
        return;
    // Hiding and showing again makes GTK unmap and map the view anew.
    gtk_widget_hide(webView_);
    gtk_widget_show(webView_);
}

}  // namespace murel::Linux
