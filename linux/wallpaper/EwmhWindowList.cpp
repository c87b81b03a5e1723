/*
 * Turns the cached client windows into the front-to-back list of on-screen windows, each with a
 * layer, its frame in window-server coordinates and, when set, an opacity. Only the default GDK
 * display is used, and only under X11; the cache is made on the first call and made anew when the
 * default display changes. A missing display, a non-X11 display or a missing stacking list all
 * give no answer at all.
 */
#include "linux/wallpaper/EwmhWindowList.h"

#include "linux/wallpaper/ClientWindowCache.h"
#include "linux/wallpaper/GdkScreenList.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <algorithm>

namespace murel::Linux {

namespace {

// Every window is either layer 0 or this one.
constexpr std::int64_t otherLayer = 1;

bool hasAtom(GdkDisplay* display, const std::vector<unsigned long>& atoms, const char* name)
{
    unsigned long wanted = gdk_x11_get_xatom_by_name_for_display(display, name);
    return std::find(atoms.begin(), atoms.end(), wanted) != atoms.end();
}

std::int64_t layer(GdkDisplay* display, const ClientWindow& client)
{
    // A managed window without a type is a normal one.
    if (client.types.empty())
        return 0;
    // Any one of these types makes the window layer 0, even when other types are listed too; a
    // window typed only as a dock, say, gets otherLayer.
    for (const char* ordinary : {"_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR"})
        if (hasAtom(display, client.types, ordinary))
            return 0;
    return otherLayer;
}

// The window manager's decorations are part of what covers the desktop.
Rect frameOf(const ClientWindow& client)
{
    // Callers pass only windows with a geometry.
    const Rect& inner = *client.geometry;
    const auto& extents = client.frameExtents;
    // The extents are left, right, top, bottom; any count but four means no frame. Example: inner
    // (100, 50, 800, 600) with extents {2, 2, 30, 2} gives (98, 20, 804, 632).
    double left = extents.size() == 4 ? double(extents[0]) : 0;
    double right = extents.size() == 4 ? double(extents[1]) : 0;
    double top = extents.size() == 4 ? double(extents[2]) : 0;
    double bottom = extents.size() == 4 ? double(extents[3]) : 0;
    return {inner.x - left, inner.y - top, inner.width + left + right, inner.height + top + bottom};
}

}  // namespace

EwmhWindowList::EwmhWindowList() = default;
EwmhWindowList::~EwmhWindowList() = default;

std::optional<std::vector<OnScreenWindow>> EwmhWindowList::onScreenWindows() const
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return std::nullopt;
    if (!cache_ || cache_->display() != display) {
        // The old cache goes first, so its filter and masks are removed before the new one sets
        // its own.
        cache_.reset();
        cache_ = std::make_unique<ClientWindowCache>(display);
    }
    auto clients = cache_->clients();
    if (!clients)
        return std::nullopt;
    DesktopCoordinates coordinates = DesktopCoordinates::current();
    std::vector<OnScreenWindow> windows;
    // The list goes bottom to top; the window list goes front to back.
    for (auto client = clients->rbegin(); client != clients->rend(); ++client) {
        const ClientWindow& window = **client;
        // Minimised and unviewable windows are not on screen.
        if (hasAtom(display, window.states, "_NET_WM_STATE_HIDDEN") || !window.geometry)
            continue;
        OnScreenWindow entry {layer(display, window), std::nullopt, coordinates.toWindowServer(coordinates.fromPixels(frameOf(window)))};
        if (!window.opacity.empty())
            entry.alpha = double(window.opacity[0] & 0xFFFFFFFFul) / 0xFFFFFFFFul;
        windows.push_back(entry);
    }
    return windows;
}

}  // namespace murel::Linux
