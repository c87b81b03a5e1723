// What the coverage check reads of X (the window list and the screens' work area), on an X
// server of its own with a window manager: it answers as a fresh reading would, and asks X
// nothing while nothing changes.

#include "E2ESupport.h"
#include "XvfbServer.h"

#include "fakes/ChildProcess.h"
#include "fakes/TemporaryFolder.h"
#include "fakes/WaitUntil.h"
#include "linux/wallpaper/EwmhWindowList.h"
#include "linux/wallpaper/GdkScreenList.h"
#include "wallpaper/DesktopCoverage.h"

#include <gtest/gtest.h>

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace murel::testing {
namespace {

using namespace std::chrono_literals;

class DesktopCoverageE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.start();
        x = XOpenDisplay(server.display().c_str());
        ASSERT_TRUE(x);
        // GDK's connection to this server stands in as the program's.
        previous = gdk_display_get_default();
        display = gdk_display_open(server.display().c_str());
        ASSERT_TRUE(display);
        gdk_display_manager_set_default_display(gdk_display_manager_get(), display);
        list = std::make_unique<Linux::EwmhWindowList>();
        screens = std::make_unique<Linux::GdkScreenList>();
    }

    void TearDown() override
    {
        list.reset();
        screens.reset();
        if (display) {
            gdk_display_manager_set_default_display(gdk_display_manager_get(), previous);
            gdk_display_close(display);
        }
        windowManager.stop(SIGTERM, Duration(5));
        if (x)
            XCloseDisplay(x);
        server.stop();
    }

    void startWindowManager()
    {
        windowManager.start({"openbox"}, {.environment = {{"DISPLAY", server.display()}}, .outputFile = folder.path() / "openbox.log"});
        // A window mapped while it starts may go unseen: it runs once it takes one on.
        Window probe = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 10, 10, 0, 0, 0);
        auto managed = [&] {
            auto clients = property(DefaultRootWindow(x), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
            return std::find(clients.begin(), clients.end(), probe) != clients.end();
        };
        ASSERT_TRUE(waitUntil([&] {
            XMapWindow(x, probe);
            XSync(x, False);
            return managed();
        }));
        XDestroyWindow(x, probe);
        ASSERT_TRUE(waitUntil([&] { return !managed(); }));
        XSelectInput(x, DefaultRootWindow(x), PropertyChangeMask | SubstructureNotifyMask);
    }
    // Until the window manager has done what it does about the last changes: half a second in
    // which it changes no property of the root and no window on it.
    void waitUntilQuiet()
    {
        auto quietSince = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - quietSince < 500ms) {
            XSync(x, False);
            while (XPending(x)) {
                XEvent event;
                XNextEvent(x, &event);
                quietSince = std::chrono::steady_clock::now();
            }
            std::this_thread::sleep_for(20ms);
        }
        // And until GDK has handed on what X told it of them.
        XSync(GDK_DISPLAY_XDISPLAY(display), False);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    std::vector<unsigned long> property(Window window, const char* name, Atom kind) const
    {
        Atom type;
        int format;
        unsigned long count, remaining;
        unsigned char* data = nullptr;
        std::vector<unsigned long> values;
        if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 4096, False, kind, &type, &format, &count, &remaining, &data) == Success
            && data && format == 32)
            values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
        if (data)
            XFree(data);
        return values;
    }
    void setProperty(Window window, const char* name, Atom kind, std::vector<long> values)
    {
        XChangeProperty(x, window, XInternAtom(x, name, False), kind, 32, PropModeReplace, reinterpret_cast<unsigned char*>(values.data()), int(values.size()));
        XSync(x, False);
    }
    bool hasAtom(const std::vector<unsigned long>& atoms, const char* name) const
    {
        return std::find(atoms.begin(), atoms.end(), XInternAtom(x, name, False)) != atoms.end();
    }

    // Every window read afresh through the test's own connection, each call.
    std::optional<std::vector<OnScreenWindow>> freshReading() const
    {
        if (XInternAtom(x, "_NET_CLIENT_LIST_STACKING", True) == None)
            return std::nullopt;
        Linux::DesktopCoordinates coordinates = Linux::DesktopCoordinates::current();
        std::vector<OnScreenWindow> windows;
        auto clients = property(DefaultRootWindow(x), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
        for (auto client = clients.rbegin(); client != clients.rend(); ++client) {
            if (hasAtom(property(*client, "_NET_WM_STATE", XA_ATOM), "_NET_WM_STATE_HIDDEN"))
                continue;
            XWindowAttributes attributes;
            int rootX = 0, rootY = 0;
            Window child;
            if (!XGetWindowAttributes(x, *client, &attributes) || attributes.map_state != IsViewable
                || !XTranslateCoordinates(x, *client, DefaultRootWindow(x), 0, 0, &rootX, &rootY, &child))
                continue;
            auto extents = property(*client, "_NET_FRAME_EXTENTS", XA_CARDINAL);
            if (extents.size() != 4)
                extents = {0, 0, 0, 0};
            Rect frame {double(rootX) - extents[0], double(rootY) - extents[2], double(attributes.width + extents[0] + extents[1]),
                double(attributes.height + extents[2] + extents[3])};
            auto types = property(*client, "_NET_WM_WINDOW_TYPE", XA_ATOM);
            bool ordinary = types.empty() || hasAtom(types, "_NET_WM_WINDOW_TYPE_NORMAL") || hasAtom(types, "_NET_WM_WINDOW_TYPE_DIALOG")
                || hasAtom(types, "_NET_WM_WINDOW_TYPE_UTILITY") || hasAtom(types, "_NET_WM_WINDOW_TYPE_TOOLBAR");
            OnScreenWindow window {ordinary ? 0 : 1, std::nullopt, coordinates.toWindowServer(coordinates.fromPixels(frame))};
            if (auto opacity = property(*client, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL); !opacity.empty())
                window.alpha = double(opacity[0] & 0xFFFFFFFFul) / 0xFFFFFFFFul;
            windows.push_back(window);
        }
        return windows;
    }

    // An ordinary window where the window manager is asked to put it.
    Window open(int left, int top, int width, int height)
    {
        Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), left, top, width, height, 0, 0, 0xFFFFFF);
        XSizeHints hints {};
        hints.flags = USPosition | USSize;
        hints.x = left;
        hints.y = top;
        hints.width = width;
        hints.height = height;
        XSetWMNormalHints(x, window, &hints);
        XMapWindow(x, window);
        XSync(x, False);
        return window;
    }
    // The window manager's frame around a window.
    Window frameOf(Window window) const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        XQueryTree(x, window, &root, &parent, &children, &count);
        if (children)
            XFree(children);
        return parent;
    }
    size_t managedWindows() const { return property(DefaultRootWindow(x), "_NET_CLIENT_LIST_STACKING", XA_WINDOW).size(); }
    void askWindowManager(Window window, const char* message, std::vector<long> data)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(x, message, False);
        event.xclient.format = 32;
        std::copy(data.begin(), data.end(), event.xclient.data.l);
        XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(x, False);
    }
    // The X requests a call writes on GDK's connection.
    unsigned long requestsOf(const std::function<void()>& call)
    {
        Display* connection = GDK_DISPLAY_XDISPLAY(display);
        unsigned long before = XNextRequest(connection);
        call();
        return XNextRequest(connection) - before;
    }
    unsigned long requestsOfOneCall()
    {
        return requestsOf([&] { list->onScreenWindows(); });
    }
    // The whole coverage check: the screens, the windows and their shares.
    std::map<std::uint32_t, double> coverage() const { return DesktopCoverage::current(*screens, *list); }

    XvfbServer server;
    TemporaryFolder folder;
    ChildProcess windowManager;
    Display* x = nullptr;
    GdkDisplay* previous = nullptr;
    GdkDisplay* display = nullptr;
    std::unique_ptr<Linux::EwmhWindowList> list;
    std::unique_ptr<Linux::GdkScreenList> screens;
};

// Each step changes what is on screen; the next call after X has told of it gives what a fresh
// reading gives.
TEST_F(DesktopCoverageE2E, FollowsEveryChangeOnScreen)
{
    Window first = 0;
    Window second = 0;
    Window third = 0;
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"a window is mapped", [&] { first = open(100, 100, 300, 200); }},
        {"a second one over it", [&] { second = open(250, 150, 400, 300); }},
        {"the first moves", [&] { XMoveWindow(x, first, 500, 400); }},
        {"the first is resized", [&] { XResizeWindow(x, first, 200, 120); }},
        {"the first is raised", [&] { XRaiseWindow(x, first); }},
        {"the first turns half transparent", [&] { setProperty(first, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL, {0x7FFFFFFF}); }},
        {"the second loses its decorations", [&] { setProperty(second, "_MOTIF_WM_HINTS", XInternAtom(x, "_MOTIF_WM_HINTS", False), {2, 0, 0, 0, 0}); }},
        {"another desktop is shown", [&] { askWindowManager(DefaultRootWindow(x), "_NET_CURRENT_DESKTOP", {1, CurrentTime}); }},
        {"the first desktop is back", [&] { askWindowManager(DefaultRootWindow(x), "_NET_CURRENT_DESKTOP", {0, CurrentTime}); }},
        {"the second becomes a splash screen",
            [&] { setProperty(second, "_NET_WM_WINDOW_TYPE", XA_ATOM, {long(XInternAtom(x, "_NET_WM_WINDOW_TYPE_SPLASH", False))}); }},
        {"the first is minimised", [&] { XIconifyWindow(x, first, DefaultScreen(x)); }},
        {"the first is restored", [&] { XMapWindow(x, first); }},
        {"the second is withdrawn", [&] { XUnmapWindow(x, second); }},
        {"the first is destroyed", [&] { XDestroyWindow(x, first); }},
        {"a third is mapped", [&] { third = open(50, 50, 200, 200); }},
        // As a window manager may hide a window, without a word to the window inside.
        {"its frame is unmapped alone", [&] { XUnmapWindow(x, frameOf(third)); }},
    };
    startWindowManager();
    ASSERT_EQ(list->onScreenWindows(), std::vector<OnScreenWindow> {});
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        auto before = freshReading();
        step.change();
        XSync(x, False);
        // The window manager takes the change on in its own time.
        ASSERT_TRUE(waitUntil([&] { return freshReading() != before; }, Duration(10)));
        EXPECT_TRUE(runUntil([&] { return list->onScreenWindows() == freshReading(); }, Duration(10)));
    }
}

// Before any window manager has published its list there is nothing to say; once one has,
// the list follows it.
TEST_F(DesktopCoverageE2E, CannotSayUntilAWindowManagerComes)
{
    Window window = open(10, 10, 50, 50);
    EXPECT_EQ(list->onScreenWindows(), std::nullopt);
    runFor(100ms);
    EXPECT_EQ(requestsOfOneCall(), 0u);
    EXPECT_EQ(list->onScreenWindows(), std::nullopt);

    startWindowManager();
    EXPECT_TRUE(runUntil([&] { return list->onScreenWindows() == freshReading() && list->onScreenWindows()->size() == 1; }, Duration(10)));
    XDestroyWindow(x, window);
}

// The root's property changes, which both follow, are added to GDK's own selection on the root
// and given back once neither follows them.
TEST_F(DesktopCoverageE2E, KeepsGdksSelectionOnTheRoot)
{
    startWindowManager();
    Display* connection = GDK_DISPLAY_XDISPLAY(display);
    auto rootMask = [&] {
        XWindowAttributes attributes;
        XGetWindowAttributes(connection, DefaultRootWindow(connection), &attributes);
        return attributes.your_event_mask;
    };
    long before = rootMask();
    ASSERT_FALSE(before & PropertyChangeMask);
    coverage();
    EXPECT_EQ(rootMask(), before | PropertyChangeMask);
    list.reset();
    EXPECT_EQ(rootMask(), before | PropertyChangeMask);
    screens.reset();
    EXPECT_EQ(rootMask(), before);
}

// A panel that the window manager keeps room for takes it from the screen's visible frame on the
// next call after X told of it.
TEST_F(DesktopCoverageE2E, TheScreensFollowTheWorkArea)
{
    startWindowManager();
    auto visibleFrame = [&] { return screens->screens().at(0).visibleFrame; };
    ASSERT_EQ(visibleFrame(), (Rect {0, 0, 1280, 800}));

    Window panel = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1280, 40, 0, 0, 0);
    setProperty(panel, "_NET_WM_WINDOW_TYPE", XA_ATOM, {long(XInternAtom(x, "_NET_WM_WINDOW_TYPE_DOCK", False))});
    setProperty(panel, "_NET_WM_STRUT_PARTIAL", XA_CARDINAL, {0, 0, 40, 0, 0, 0, 0, 0, 0, 1279, 0, 0});
    XMapWindow(x, panel);
    XSync(x, False);
    // Global points grow upwards: the panel at the top shortens the frame from above.
    EXPECT_TRUE(runUntil([&] { return visibleFrame() == Rect {0, 0, 1280, 760}; }, Duration(10)));

    XDestroyWindow(x, panel);
    XSync(x, False);
    EXPECT_TRUE(runUntil([&] { return visibleFrame() == Rect {0, 0, 1280, 800}; }, Duration(10)));
}

// While nothing on screen changes the coverage check asks X nothing, however many windows there
// are; a change costs as much with many windows as with one.
TEST_F(DesktopCoverageE2E, AsksNothingWhileNothingChanges)
{
    startWindowManager();
    for (int extra : {0, 100}) {
        SCOPED_TRACE(std::to_string(extra) + " extra windows");
        Window covering = open(0, 0, 1280, 800);
        std::vector<Window> small;
        for (int index = 0; index < extra; ++index)
            small.push_back(open(20 + 12 * (index % 90), 20 + 60 * (index / 90), 40, 30));
        ASSERT_TRUE(waitUntil([&] { return managedWindows() == size_t(extra + 1); }, Duration(20)));
        waitUntilQuiet();
        ASSERT_TRUE(runUntil([&] { return list->onScreenWindows() == freshReading(); }, Duration(20)));
        ASSERT_EQ(list->onScreenWindows()->size(), size_t(extra + 1));
        auto shares = coverage();
        ASSERT_EQ(shares.size(), 1u);
        EXPECT_EQ(shares.begin()->second, 1.0);

        unsigned long requests = 0;
        for (int round = 0; round < 5; ++round) {
            // X tells of a new title, which changes nothing the check reads.
            XStoreName(x, covering, ("round " + std::to_string(round)).c_str());
            XSync(x, False);
            runFor(100ms);
            requests += requestsOf([&] { EXPECT_EQ(coverage(), shares); });
        }
        EXPECT_EQ(requests, 0u);

        auto before = freshReading();
        XMoveWindow(x, covering, 10, 10);
        XSync(x, False);
        ASSERT_TRUE(waitUntil([&] { return freshReading() != before; }, Duration(10)));
        runFor(200ms);
        // The moved window's attributes and position, and the window manager's list.
        EXPECT_LE(requestsOfOneCall(), 8u);
        EXPECT_EQ(list->onScreenWindows(), freshReading());

        XDestroyWindow(x, covering);
        for (Window window : small)
            XDestroyWindow(x, window);
        XSync(x, False);
        ASSERT_TRUE(waitUntil([&] { return managedWindows() == 0; }, Duration(20)));
    }
}

}  // namespace
}  // namespace murel::testing
