/*
 * Opens its own X connection, asks for screen saver notify events on every root window, and polls
 * the DPMS power level on a repeating task; both feed notices into one relay. Events arrive
 * through a GLib watch on the connection's socket, which drains Xlib's queue, and the poll raises
 * only when the sleeping state changes.
 */
#include "linux/machine/X11ScreenSaverEvents.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>
#include <glib-unix.h>

namespace murel::Linux {

struct X11ScreenSaverEvents::Display {
    ::Display* handle = nullptr;
    ~Display()
    {
        if (handle)
            XCloseDisplay(handle);
    }
};

X11ScreenSaverEvents::X11ScreenSaverEvents() : display_(std::make_unique<Display>())
{
    display_->handle = XOpenDisplay(nullptr);
    ::Display* display = display_->handle;
    // Without a display no watch, extension or poll is set up, and every has-query answers false.
    if (!display)
        return;
    int eventBase = 0;
    int errorBase = 0;
    if (XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
        screenSaverEventBase_ = eventBase;
        for (int screen = 0; screen < ScreenCount(display); ++screen)
            XScreenSaverSelectInput(display, RootWindow(display, screen), ScreenSaverNotifyMask);
    }
    if (DPMSQueryExtension(display, &eventBase, &errorBase) && DPMSCapable(display)) {
        dpms_ = true;
        CARD16 level = 0;
        BOOL enabled = False;
        // Screens count as asleep only when DPMS is enabled and the level is anything but on; this
        // first reading keeps the first poll from raising a change that did not happen.
        screensAsleep_ = DPMSInfo(display, &level, &enabled) && enabled && level != DPMSModeOn;
        dpmsTask_ = Task::after(mainScheduler(), dpmsPollInterval, liveness_.guarded([this] { pollDPMS(); }), dpmsPollInterval / 2);
    }
    // Sends the select requests now rather than with the next request.
    XFlush(display);
    watch_ = g_unix_fd_add(
        ConnectionNumber(display), G_IO_IN,
        [](int, GIOCondition, gpointer self) -> gboolean {
            static_cast<X11ScreenSaverEvents*>(self)->drainEvents();
            return G_SOURCE_CONTINUE;
        },
        this);
}

// Only the watch needs removing here; the display, declared first, is closed last, after the poll
// task.
X11ScreenSaverEvents::~X11ScreenSaverEvents()
{
    if (watch_)
        g_source_remove(watch_);
}

bool X11ScreenSaverEvents::hasDisplay() const { return display_->handle != nullptr; }

Subscription X11ScreenSaverEvents::observe(SystemEvent event, std::function<void()> callback) { return relay_->observe(event, std::move(callback)); }

// Replies to our own requests can bring events with them, so the queue is emptied after each.
void X11ScreenSaverEvents::drainEvents()
{
    ::Display* display = display_->handle;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (!screenSaverEventBase_ || event.type != *screenSaverEventBase_ + ScreenSaverNotify)
            continue;
        // States other than on and off raise nothing.
        int state = reinterpret_cast<XScreenSaverNotifyEvent*>(&event)->state;
        if (state == ScreenSaverOn)
            relay_->raise(SystemEvent::screensaverDidStart);
        else if (state == ScreenSaverOff)
            relay_->raise(SystemEvent::screensaverDidStop);
    }
}

void X11ScreenSaverEvents::pollDPMS()
{
    CARD16 level = 0;
    BOOL enabled = False;
    bool asleep = DPMSInfo(display_->handle, &level, &enabled) && enabled && level != DPMSModeOn;
    // Events that arrived with the DPMS reply are already read off the socket, so the watch would
    // not be woken for them.
    drainEvents();
    if (asleep != screensAsleep_) {
        screensAsleep_ = asleep;
        relay_->raise(asleep ? SystemEvent::screensDidSleep : SystemEvent::screensDidWake);
    }
    dpmsTask_ = Task::after(mainScheduler(), dpmsPollInterval, liveness_.guarded([this] { pollDPMS(); }), dpmsPollInterval / 2);
}

}  // namespace murel::Linux
