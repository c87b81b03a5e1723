#pragma once

#include "support/Geometry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

typedef struct _GtkWidget GtkWidget;

namespace murel::Linux {

// The X window a screen saver daemon hands its program, with the program's GTK window embedded
// in it: the GTK window is reparented into the host window and kept at its size, and the host
// window's size, mapping and destruction are reported. Main thread only.
class SaverHostWindow {
public:
    struct Callbacks {
        std::function<void(Size)> sizeChanged {};
        std::function<void(bool)> viewableChanged {};
        // Told once, when the host goes; the embedded window is unrealized by then.
        std::function<void()> destroyed {};
    };

    // A window id as daemons write it: decimal, or hexadecimal after "0x"; absent otherwise,
    // also for a number no X id can be.
    static std::optional<unsigned long> parseWindowID(std::string_view text);
    static unsigned long rootWindow();
    // The size of a window; absent when it does not exist.
    static std::optional<Size> sizeOf(unsigned long window);

    // Embeds window (a GtkWindow of the popup type) into host; nullptr when host does not exist.
    static std::unique_ptr<SaverHostWindow> embed(unsigned long host, GtkWidget* window, Callbacks callbacks);
    ~SaverHostWindow();
    SaverHostWindow(const SaverHostWindow&) = delete;
    SaverHostWindow& operator=(const SaverHostWindow&) = delete;

    unsigned long host() const { return host_; }
    Size size() const { return size_; }
    bool isViewable() const { return viewable_; }
    // One X event from the display's event filter.
    void handleEvent(const void* xevent);

private:
    SaverHostWindow(unsigned long host, GtkWidget* window, Callbacks callbacks);
    bool takenWithHost(unsigned long destroyed) const;
    void hostGone();

    unsigned long host_;
    GtkWidget* window_;
    Callbacks callbacks_;
    Size size_;
    bool viewable_ = false;
    bool isRoot_ = false;
    bool trapped_ = false;
    bool gone_ = false;
};

}  // namespace murel::Linux
