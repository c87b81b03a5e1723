#pragma once

#include "linux/base/GLibOwnership.h"

typedef struct _GdkDisplay GdkDisplay;
typedef struct _GdkWindow GdkWindow;

namespace murel::Linux {

// Property changes of the root window on GDK's connection, for as long as anyone holds one of
// these. Selected through GDK, which owns this connection's mask on the root and would drop a
// bit set behind its back the next time it sets its own; the last holder gives the bit back,
// unless GDK had selected it itself.
class RootPropertySelection {
public:
    explicit RootPropertySelection(GdkDisplay* display);
    ~RootPropertySelection();
    RootPropertySelection(const RootPropertySelection&) = delete;
    RootPropertySelection& operator=(const RootPropertySelection&) = delete;

private:
    GObjectRef<GdkWindow> root_;
};

}  // namespace murel::Linux
