/*
 * Reports the GDK monitors of the default display as screens in the kit's global coordinates, and
 * converts between X root coordinates and those global points. DesktopCoordinates::current takes
 * the first monitor of orderedMonitors (the primary, when GDK knows one) and the root window's
 * scale, and screens() builds on it: for each monitor in the same order it finds a number, clips
 * the cached work area to the monitor and converts both rectangles to global points. Monitor
 * changes arrive through the screen's monitors-changed signal, are posted to the main scheduler
 * and reach subscribers through the shared changed_ signal, which the callback holds only weakly.
 */
#include "linux/wallpaper/GdkScreenList.h"

#include "linux/base/GLibOwnership.h"
#include "linux/wallpaper/RootWorkArea.h"

#include "platform/Scheduler.h"

#include <cmath>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace murel::Linux {

namespace {

Rect toRect(const GdkRectangle& rectangle) { return {double(rectangle.x), double(rectangle.y), double(rectangle.width), double(rectangle.height)}; }

// The primary monitor first (the one with the panel), the others in GDK's order.
std::vector<GdkMonitor*> orderedMonitors(GdkDisplay* display)
{
    std::vector<GdkMonitor*> monitors;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // With no primary monitor the list is GDK's order alone, and the first monitor in it stands in
    // as the primary for DesktopCoordinates.
    if (primary)
        monitors.push_back(primary);
    for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, index);
        // Skips the primary so it is not listed twice.
        if (monitor != primary)
            monitors.push_back(monitor);
    }
    return monitors;
}

std::optional<std::uint32_t> monitorNameAtom(GdkMonitor* monitor)
{
    GdkDisplay* display = gdk_monitor_get_display(monitor);
    if (!GDK_IS_X11_DISPLAY(display))
        return std::nullopt;
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    // GDK geometry is in scaled units while RandR reports device pixels; with scale 2 a GDK
    // rectangle of 0,0,960,540 matches a RandR monitor of 0,0,1920,1080.
    int scale = gdk_monitor_get_scale_factor(monitor);
    int count = 0;
    // True asks RandR for active monitors only; infos may be null, which the loop and the free
    // both allow for.
    XRRMonitorInfo* infos = XRRGetMonitors(xdisplay, DefaultRootWindow(xdisplay), True, &count);
    std::optional<std::uint32_t> atom;
    for (int index = 0; infos && index < count; ++index) {
        const XRRMonitorInfo& info = infos[index];
        if (info.x == geometry.x * scale && info.y == geometry.y * scale && info.width == geometry.width * scale
            && info.height == geometry.height * scale)
            atom = static_cast<std::uint32_t>(info.name);
    }
    if (infos)
        XRRFreeMonitors(infos);
    return atom;
}

using WeakSignal = std::weak_ptr<ChangeSignal>;

// Intersection of the work area with one monitor; e.g. area 0,27,1920,1053 against monitor
// 1920,0,1920,1080 gives minX 1920 and maxX 1920, so the empty result is the zero-size rectangle
// at 1920,0.
Rect clipped(const Rect& area, const Rect& monitor)
{
    double minX = std::max(area.minX(), monitor.minX());
    double minY = std::max(area.minY(), monitor.minY());
    double maxX = std::min(area.maxX(), monitor.maxX());
    double maxY = std::min(area.maxY(), monitor.maxY());
    if (maxX <= minX || maxY <= minY)
        return {monitor.x, monitor.y, 0, 0};
    return {minX, minY, maxX - minX, maxY - minY};
}

void monitorsChanged(GdkScreen*, gpointer data)
{
    // Later, on the main queue, as every change of the screens is told.
    mainScheduler().post([weak = CallbackData<WeakSignal>::of(data)] {
        // The lock fails once the list and its changed_ signal are gone, so a post queued just
        // before that notifies no one.
        if (auto signal = weak.lock())
            signal->notify();
    });
}

}  // namespace

// No display or no monitors gives the default: an empty primary and scale 1.
DesktopCoordinates DesktopCoordinates::current()
{
    GdkDisplay* display = gdk_display_get_default();
    auto monitors = display ? orderedMonitors(display) : std::vector<GdkMonitor*> {};
    if (monitors.empty())
        return {};
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitors.front(), &geometry);
    GdkWindow* root = gdk_get_default_root_window();
    // The scale is at least 1, so fromPixels never divides by zero.
    return {toRect(geometry), root ? double(std::max(1, gdk_window_get_scale_factor(root))) : 1.0};
}

Rect DesktopCoordinates::fromPixels(const Rect& pixels) const
{
    return {pixels.x / scale, pixels.y / scale, pixels.width / scale, pixels.height / scale};
}

Point DesktopCoordinates::fromPixels(const Point& pixels) const { return {pixels.x / scale, pixels.y / scale}; }

// Flips y about the primary's bottom edge; with primary 0,0,1920,1080 a root panel 0,0,1920,27
// becomes y = 1080 − 27 = 1053.
Rect DesktopCoordinates::toGlobal(const Rect& root) const
{
    return {root.x - primary.x, primary.y + primary.height - (root.y + root.height), root.width, root.height};
}

Rect DesktopCoordinates::toRoot(const Rect& global) const
{
    // The inverse of toGlobal: x shifts back and the same flip restores y.
    return {global.x + primary.x, primary.y + primary.height - (global.y + global.height), global.width, global.height};
}

Point DesktopCoordinates::toGlobal(const Point& root) const { return {root.x - primary.x, primary.y + primary.height - root.y}; }

Rect DesktopCoordinates::toWindowServer(const Rect& root) const { return {root.x - primary.x, root.y - primary.y, root.width, root.height}; }

GdkScreenList::GdkScreenList()
{
    // Without a default screen no handler is connected and observers are never told of changes.
    if (GdkScreen* screen = gdk_screen_get_default())
        signal_ = connectWithData(screen, "monitors-changed", G_CALLBACK(monitorsChanged), std::make_unique<WeakSignal>(changed_));
}

GdkScreenList::~GdkScreenList()
{
    // Disconnects only when the constructor connected a handler.
    if (GdkScreen* screen = gdk_screen_get_default(); screen && signal_)
        g_signal_handler_disconnect(screen, signal_);
}

std::optional<std::uint32_t> GdkScreenList::number(GdkMonitor* monitor)
{
    if (GDK_IS_X11_MONITOR(monitor)) {
        // An output XID of 0 falls through to the name atom, which itself is nothing off X11.
        if (XID output = gdk_x11_monitor_get_output(monitor))
            return static_cast<std::uint32_t>(output);
    }
    return monitorNameAtom(monitor);
}

std::optional<Rect> GdkScreenList::workArea(GdkDisplay* display) const
{
    if (!GDK_IS_X11_DISPLAY(display))
        return std::nullopt;
    // The cached RootWorkArea is rebuilt only when the display differs from the one it watches.
    if (!workArea_ || workArea_->display() != display) {
        workArea_.reset();
        workArea_ = std::make_unique<RootWorkArea>(display);
    }
    return workArea_->current();
}

std::vector<Screen> GdkScreenList::screens() const
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return {};
    DesktopCoordinates coordinates = DesktopCoordinates::current();
    std::optional<Rect> area = workArea(display);
    // The work area comes in device pixels and must be in root units before it is clipped against
    // GDK geometry.
    if (area)
        area = coordinates.fromPixels(*area);
    std::vector<Screen> result;
    for (GdkMonitor* monitor : orderedMonitors(display)) {
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        Rect frame = toRect(geometry);
        // GDK's own work area leaves out every monitor but the primary one.
        Rect usable = area ? clipped(*area, frame) : frame;
        int milliHertz = gdk_monitor_get_refresh_rate(monitor);
        // Rounds millihertz to whole frames: 59940 becomes 60, and 0 or less becomes 60.
        std::int64_t fps = milliHertz > 0 ? std::lround(milliHertz / 1000.0) : 60;
        // The number may be empty when neither an output nor a matching RandR monitor is found.
        result.push_back({number(monitor), coordinates.toGlobal(frame), coordinates.toGlobal(usable), fps});
    }
    return result;
}

Subscription GdkScreenList::observeChanges(std::function<void()> handler) { return changed_->subscribe(std::move(handler)); }

}  // namespace murel::Linux
