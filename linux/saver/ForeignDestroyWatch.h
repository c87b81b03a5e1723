#pragma once

#include <functional>

typedef struct _GtkWidget GtkWidget;

namespace murel::Linux {

// Tells once when another client destroys a top-level GTK window of ours (a window manager's
// close, `xdotool windowclose`). By then the window is unrealized, so GTK takes it down the
// ordinary way instead of complaining about a foreign destruction and drawing into nothing.
// Main thread only.
class ForeignDestroyWatch {
public:
    ForeignDestroyWatch(GtkWidget* window, std::function<void()> destroyed);
    ~ForeignDestroyWatch();
    ForeignDestroyWatch(const ForeignDestroyWatch&) = delete;
    ForeignDestroyWatch& operator=(const ForeignDestroyWatch&) = delete;

    // One X event from the display's event filter; true when it told of the destruction.
    bool handleEvent(const void* xevent);

private:
    GtkWidget* window_;
    std::function<void()> destroyed_;
    bool told_ = false;
};

}  // namespace murel::Linux
