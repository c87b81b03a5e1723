#pragma once

#include "platform/Screens.h"

#include <cstdint>
#include <memory>

typedef struct _GdkDisplay GdkDisplay;
typedef struct _GdkMonitor GdkMonitor;

namespace murel::Linux {

class RootWorkArea;

// X root coordinates (origin top left of the root window, y down) against the kit's global
// points (origin bottom left of the primary monitor, y up). Converted only at this boundary.
// Root coordinates are GDK's, in units of the root window's scale; what X itself reports (the
// pointer, window geometry, window manager properties) is in device pixels and goes through
// fromPixels first.
struct DesktopCoordinates {
    // The primary monitor in root coordinates.
    Rect primary;
    // Device pixels per root unit (GDK_SCALE).
    double scale = 1;

    static DesktopCoordinates current();
    Rect fromPixels(const Rect& pixels) const;
    Point fromPixels(const Point& pixels) const;
    Rect toGlobal(const Rect& root) const;
    Rect toRoot(const Rect& global) const;
    Point toGlobal(const Point& root) const;
    // Window-server coordinates: origin top left of the primary monitor, y down.
    Rect toWindowServer(const Rect& root) const;
};

// The GDK monitors of the default display (RandR 1.5 monitors underneath). A monitor's number
// is its RandR output's XID; a monitor without an output (one defined with --setmonitor) gets
// the atom of its name. A refresh rate of 0 (unknown) counts as 60. The visible frame is the
// window manager's _NET_WORKAREA clipped to the monitor (the whole monitor without one).
class GdkScreenList final : public ScreenList {
public:
    GdkScreenList();
    ~GdkScreenList() override;

    std::vector<Screen> screens() const override;
    Subscription observeChanges(std::function<void()> handler) override;

    static std::optional<std::uint32_t> number(GdkMonitor* monitor);

private:
    std::optional<Rect> workArea(GdkDisplay* display) const;

    std::shared_ptr<ChangeSignal> changed_ = std::make_shared<ChangeSignal>();
    unsigned long signal_ = 0;
    // Kept from X events, so that asking for the screens while nothing changes asks X nothing.
    mutable std::unique_ptr<RootWorkArea> workArea_;
};

}  // namespace murel::Linux
