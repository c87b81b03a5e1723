#include "linux/wallpaper/ManagerSelection.h"

#include "linux/wallpaper/X11Properties.h"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <thread>
#include <unistd.h>
#include <utility>

namespace murel::Linux {

namespace {

std::string hostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    return gethostname(name, sizeof name - 1) == 0 ? name : "";
}

std::string errorText(Display* display, int code)
{
    char text[256] = {};
    XGetErrorText(display, code, text, sizeof text);
    return text;
}

// A window's 8-bit string property, or nothing.
std::optional<std::string> stringProperty(Display* display, Window window, Atom name)
{
    Atom actualType;
    int actualFormat;
    unsigned long count, remaining;
    unsigned char* data = nullptr;
    std::optional<std::string> value;
    if (XGetWindowProperty(display, window, name, 0, 64, False, XA_STRING, &actualType, &actualFormat, &count, &remaining, &data) == Success
        && data && actualType == XA_STRING && actualFormat == 8 && count > 0)
        value = std::string(reinterpret_cast<char*>(data), count);
    if (data)
        XFree(data);
    return value;
}

// The process id the owner put on its window, when it runs on this machine: an id from another
// machine would name an unrelated process here.
std::optional<long> ownerProcess(Display* display, Window owner)
{
    auto machine = stringProperty(display, owner, XA_WM_CLIENT_MACHINE);
    auto pid = longsOfProperty(display, owner, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL);
    if (!machine || pid.empty() || *machine != hostName())
        return std::nullopt;
    long value = long(pid[0]);
    return value > 0 ? std::optional<long>(value) : std::nullopt;
}

// An unmapped window that says which process and machine it belongs to; the server's time of
// its last property change, which the selection is taken at.
std::pair<Window, Time> makeOwnerWindow(Display* display, Window root)
{
    XSetWindowAttributes attributes {};
    attributes.override_redirect = True;
    attributes.event_mask = PropertyChangeMask;
    Window window = XCreateWindow(display, root, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    std::string machine = hostName();
    XChangeProperty(display, window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(machine.data()),
        int(machine.size()));
    long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(&pid), 1);
    XEvent event;
    auto isOurs = [](Display*, XEvent* candidate, XPointer window) {
        return Bool(candidate->type == PropertyNotify && candidate->xproperty.window == *reinterpret_cast<Window*>(window));
    };
    XIfEvent(display, &event, isOurs, reinterpret_cast<XPointer>(&window));
    XSelectInput(display, window, NoEventMask);
    return {window, event.xproperty.time};
}

}  // namespace

ManagerSelection ManagerSelection::claim(std::string_view prefix)
{
    // A holder that was just killed keeps the selection until the server has seen its
    // connection close, a moment later.
    for (int attempt = 1;; ++attempt) {
        ManagerSelection selection = tryClaim(prefix);
        if (selection.outcome_ != Outcome::held || attempt == 40 || !selection.holderIsGone())
            return selection;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool ManagerSelection::holderIsGone() const { return holder_ && ::kill(pid_t(*holder_), 0) != 0 && errno == ESRCH; }

ManagerSelection ManagerSelection::tryClaim(std::string_view prefix)
{
    ManagerSelection selection;
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    Display* display = gdk_x11_display_get_xdisplay(gdkDisplay);
    selection.display_ = display;
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    Atom name = XInternAtom(display, (std::string(prefix) + "_S" + std::to_string(screen)).c_str(), False);

    gdk_x11_display_error_trap_push(gdkDisplay);
    auto [window, time] = makeOwnerWindow(display, root);
    // Nothing else reaches the server between the look and the take, nor between the look and
    // reading who holds it: a holder whose connection closes once the grab ends must still be
    // known by its process, or a wallpaper started just after one was killed would give up.
    XGrabServer(display);
    Window owner = XGetSelectionOwner(display, name);
    if (owner == None)
        XSetSelectionOwner(display, name, window, time);
    else
        selection.holder_ = ownerProcess(display, owner);
    bool taken = owner == None && XGetSelectionOwner(display, name) == window;
    XUngrabServer(display);
    if (taken) {
        // The ICCCM announcement of a new manager, for clients that wait for one.
        XEvent announcement {};
        announcement.xclient.type = ClientMessage;
        announcement.xclient.window = root;
        announcement.xclient.message_type = XInternAtom(display, "MANAGER", False);
        announcement.xclient.format = 32;
        announcement.xclient.data.l[0] = long(time);
        announcement.xclient.data.l[1] = long(name);
        announcement.xclient.data.l[2] = long(window);
        XSendEvent(display, root, False, StructureNotifyMask, &announcement);
    } else {
        XDestroyWindow(display, window);
    }
    XSync(display, False);
    if (int code = gdk_x11_display_error_trap_pop(gdkDisplay)) {
        selection.error_ = errorText(display, code);
        return selection;
    }
    if (taken) {
        selection.window_ = window;
        selection.outcome_ = Outcome::acquired;
        return selection;
    }
    if (owner == None) {
        selection.error_ = "the X server did not hand the selection over";
        return selection;
    }
    selection.outcome_ = Outcome::held;
    return selection;
}

ManagerSelection::ManagerSelection(ManagerSelection&& other) noexcept
    : outcome_(other.outcome_), display_(other.display_), window_(std::exchange(other.window_, 0)), holder_(std::move(other.holder_)),
      error_(std::move(other.error_))
{
}

ManagerSelection::~ManagerSelection()
{
    if (window_) {
        XDestroyWindow(display_, window_);
        XFlush(display_);
    }
}

}  // namespace murel::Linux
