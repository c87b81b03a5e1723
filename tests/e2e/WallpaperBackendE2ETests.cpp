// The wallpaper's X11 backends against the test process's own X server and GDK.

#include "E2ESupport.h"

#include "platform/linux/GtkDesktopWindow.h"
#include "platform/linux/XInputPointer.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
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
