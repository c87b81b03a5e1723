#pragma once

#include "linux/base/GLibOwnership.h"
#include "linux/wallpaper/RootPropertySelection.h"
#include "support/Geometry.h"

#include <optional>

typedef struct _GdkDisplay GdkDisplay;

namespace murel::Linux {

// The window manager's work area of the current desktop (_NET_WORKAREA), in device pixels;
// absent without one. Read from X once and again only after the window manager changed it or
// the current desktop, so that asking while they stay costs no X request. Main thread; the
// changes are seen as GDK's events are handled.
class RootWorkArea {
public:
    explicit RootWorkArea(GdkDisplay* display);
    ~RootWorkArea();
    RootWorkArea(const RootWorkArea&) = delete;
    RootWorkArea& operator=(const RootWorkArea&) = delete;

    GdkDisplay* display() const { return display_.get(); }
    std::optional<Rect> current();

private:
    struct Filter;

    GObjectRef<GdkDisplay> display_;
    RootPropertySelection rootProperties_;
    unsigned long workAreaAtom_ = 0;
    unsigned long currentDesktopAtom_ = 0;
    // Absent until read, and again once a change makes it stale.
    std::optional<std::optional<Rect>> known_;
};

}  // namespace murel::Linux
