// The wallpaper's X11 backends against the test process's own X server and GDK.

#include "E2ESupport.h"

#include "linux/wallpaper/GdkScreenList.h"
#include "linux/wallpaper/GtkDesktopWindow.h"
#include "linux/wallpaper/XInputPointer.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace murel::testing {
namespace {

// This client's XInput2 selection on the root window for every device, as the server holds it.
std::vector<int> rootSelection()
{
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    std::vector<int> types;
    int count = 0;
    XIEventMask* masks = XIGetSelectedEvents(display, DefaultRootWindow(display), &count);
    for (int index = 0; masks && index < count; ++index) {
        if (masks[index].deviceid != XIAllDevices)
            continue;
        for (int type = 0; type < masks[index].mask_len * 8; ++type)
            if (XIMaskIsSet(masks[index].mask, type))
                types.push_back(type);
    }
    if (masks)
        XFree(masks);
    return types;
}

bool contains(const std::vector<int>& types, int type) { return std::find(types.begin(), types.end(), type) != types.end(); }

TEST(WallpaperBackendE2E, PointerMonitoringKeepsGdksOwnDeviceEvents)
{
    const auto before = rootSelection();
    // GDK follows devices coming and going through this selection.
    ASSERT_TRUE(contains(before, XI_HierarchyChanged));
    {
        Linux::XInputPointer pointer;
        auto token = pointer.addGlobalMonitor([](bool) {});
        ASSERT_TRUE(token);
        auto monitoring = rootSelection();
        for (int type : before)
            EXPECT_TRUE(contains(monitoring, type)) << "event type " << type;
        EXPECT_TRUE(contains(monitoring, XI_RawMotion));
        EXPECT_TRUE(contains(monitoring, XI_RawButtonPress));
        pointer.removeMonitor(*token);
        EXPECT_EQ(rootSelection(), before);
    }
    EXPECT_EQ(rootSelection(), before);
}

// A second connection to the same server made under GDK_SCALE=2 stands in as the default display.
class ScaledDisplay {
public:
    ScaledDisplay()
    {
        previous_ = gdk_display_get_default();
        setenv("GDK_SCALE", "2", 1);
        scaled_ = gdk_display_open(gdk_display_get_name(previous_));
        unsetenv("GDK_SCALE");
        if (scaled_)
            gdk_display_manager_set_default_display(gdk_display_manager_get(), scaled_);
    }
    ~ScaledDisplay()
    {
        gdk_display_manager_set_default_display(gdk_display_manager_get(), previous_);
        if (scaled_)
            gdk_display_close(scaled_);
    }
    ScaledDisplay(const ScaledDisplay&) = delete;
    ScaledDisplay& operator=(const ScaledDisplay&) = delete;

    GdkDisplay* display() const { return scaled_; }

private:
    GdkDisplay* previous_ = nullptr;
    GdkDisplay* scaled_ = nullptr;
};

// The server's 1280 x 800 pixels are 640 x 400 points at scale 2, the pointer's pixels too.
TEST(WallpaperBackendE2E, AScaledScreenSpeaksPointsForThePointerAndTheWorkArea)
{
    ScaledDisplay scaled;
    ASSERT_TRUE(scaled.display());
    Display* x = GDK_DISPLAY_XDISPLAY(scaled.display());
    Window root = DefaultRootWindow(x);
    // A panel of 40 pixels at the top, as a window manager would announce it.
    long area[4] = {0, 40, 1280, 760};
    long desktop = 0;
    XChangeProperty(x, root, XInternAtom(x, "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
    XChangeProperty(x, root, XInternAtom(x, "_NET_CURRENT_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&desktop), 1);
    XWarpPointer(x, None, root, 0, 0, 0, 0, 640, 200);
    XSync(x, False);

    auto screens = Linux::GdkScreenList().screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].frame, (Rect {0, 0, 640, 400}));
    EXPECT_EQ(screens[0].visibleFrame, (Rect {0, 0, 640, 380}));
    EXPECT_EQ(Linux::XInputPointer().location(), (Point {320, 300}));

    XDeleteProperty(x, root, XInternAtom(x, "_NET_WORKAREA", False));
    XDeleteProperty(x, root, XInternAtom(x, "_NET_CURRENT_DESKTOP", False));
    XSync(x, False);
}

// Neither the window nor the content in it is offered to assistive technologies.
TEST(WallpaperBackendE2E, TheDesktopWindowIsNoAccessibilityElement)
{
    Linux::GtkDesktopWindow window({0, 0, 640, 400});
    GtkWidget* content = gtk_label_new("stage");
    window.setContent(NativeView {content});
    window.orderFront();
    AtkObject* accessible = gtk_widget_get_accessible(window.widget());
    EXPECT_TRUE(ATK_IS_NO_OP_OBJECT(accessible));
    EXPECT_EQ(atk_object_get_n_accessible_children(accessible), 0);
    EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_INVALID);
    window.orderOut();
}

}  // namespace
}  // namespace murel::testing
