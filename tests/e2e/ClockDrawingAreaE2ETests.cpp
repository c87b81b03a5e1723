#include "E2ESupport.h"

#include "clock/ClockGlassLink.h"
#include "fakes/FakeAccessibilityPreferences.h"
#include "linux/clock/ClockDrawingArea.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdint>

namespace murel {
namespace {

// The colour of one pixel of a widget's window, as 0xAARRGGBB.
std::uint32_t pixelAt(cairo_surface_t* window, int x, int y)
{
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* context = cairo_create(image);
    cairo_set_source_surface(context, window, -x, -y);
    cairo_paint(context);
    cairo_destroy(context);
    cairo_surface_flush(image);
    std::uint32_t value = *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image));
    cairo_surface_destroy(image);
    return value;
}

TEST(ClockDrawingAreaE2E, DrawsTheClockAndMirrorsItsGlassIntoTheStage)
{
    testing::e2eEngine();  // the X server and the main queue
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    ClockSettings settings;
    settings.size = 200;
    settings.tint = ClockSettings::Tint::custom;
    settings.customColor = "#FF0000";
    settings.surface = ClockSettings::Surface::solid;
    auto model = std::make_shared<ClockModel>(settings);
    auto accessibility = std::make_shared<testing::FakeAccessibilityPreferences>();
    accessibility->values.reduceMotion = true;  // no fade: the clock is drawn at once

    Linux::ClockDrawingArea area(model, 960, accessibility);
    GtkWidget* window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 960, 540);
    gtk_container_add(GTK_CONTAINER(window), area.widget());
    gtk_widget_show_all(window);
    ASSERT_TRUE(testing::runUntil([&] { return model->area().has_value(); }));
    EXPECT_FALSE(model->glass());  // the solid surface has none

    std::vector<StageCommand> sent;
    ClockGlassLink link(model, [&](const StageCommand& command) { sent.push_back(command); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], StageCommand::clockArea(model->area()));

    // Red digits somewhere inside the clock's area, and nothing drawn far outside it.
    testing::runFor(Duration(0.3));
    cairo_surface_t* surface = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(window));
    ASSERT_TRUE(surface);
    Rect clock = *model->area();
    int red = 0;
    for (double y = clock.y; y < clock.maxY(); y += 4)
        for (double x = clock.x; x < clock.maxX(); x += 4)
            red += pixelAt(surface, int(x), int(y)) == 0xFFFF0000u;
    EXPECT_GT(red, 50);
    EXPECT_NE(pixelAt(surface, 2, 2), 0xFFFF0000u);

    // Switching to glass digits reports a glass; hiding the clock hides it again.
    settings.surface = ClockSettings::Surface::glyphs;
    model->setSettings(settings);
    ASSERT_TRUE(testing::runUntil([&] { return sent.back().is<StageCommand::Glass>(); }));
    model->setIsHidden(true);
    ASSERT_TRUE(testing::runUntil([&] { return sent.back() == StageCommand::clockArea(std::nullopt); }));
    EXPECT_FALSE(model->glass());
    link.cancel();
    gtk_widget_destroy(window);
}

}  // namespace
}  // namespace murel
