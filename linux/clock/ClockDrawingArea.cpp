/*
 * Wraps a GTK drawing area around a ClockView, with this object as the user data of every GTK
 * callback. The constructor connects the widget's draw and size-allocate signals to static
 * callbacks that reach the view. Size changes go to the view. Drawing asks the view's animator for
 * its layers at the main scheduler's current time and paints them through the layer cache. When
 * the view asks for a redraw while an animation runs, a frame-clock tick callback queues a draw
 * every frame until the animator reports it has stopped. The destructor removes the handler, the
 * tick callback and the signals before it drops the view.
 */
#include "linux/clock/ClockDrawingArea.h"

#include "clock/ClockFont.h"
#include "linux/clock/CairoClockRenderer.h"
#include "linux/clock/FreeTypeFontSource.h"
#include "linux/clock/GSettingsAccessibility.h"

#include <gtk/gtk.h>

namespace murel::Linux {

struct ClockDrawingArea::Callbacks {
    static gboolean draw(GtkWidget*, cairo_t* context, gpointer data)
    {
        auto* area = static_cast<ClockDrawingArea*>(data);
        area->pictures_.drawLayers(context, area->view_->animator().layers(mainScheduler().now()));
        // Returning FALSE lets any later draw handlers on the widget run as well.
        return FALSE;
    }

    static void sizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer data)
    {
        auto* area = static_cast<ClockDrawingArea*>(data);
        area->view_->setSize({double(allocation->width), double(allocation->height)});
    }

    static gboolean tick(GtkWidget* widget, GdkFrameClock*, gpointer data)
    {
        auto* area = static_cast<ClockDrawingArea*>(data);
        gtk_widget_queue_draw(widget);
        // The callback removes itself once the animation is over.
        if (area->view_->animator().isAnimating(mainScheduler().now()))
            return G_SOURCE_CONTINUE;
        // Zeroing the id lets redraw install a new tick callback when the next animation starts.
        area->tickCallback_ = 0;
        return G_SOURCE_REMOVE;
    }
};

ClockDrawingArea::ClockDrawingArea(
    std::shared_ptr<ClockModel> model, double referenceWidth, std::shared_ptr<AccessibilityPreferences> accessibility)
    : widget_(GObjectRef<GtkWidget>::sink(gtk_drawing_area_new()))
    , accessibility_(accessibility ? std::move(accessibility) : std::make_shared<GSettingsAccessibility>())
{
    // The font source is shared through ClockFont, so one that is already installed is kept.
    if (!ClockFont::hasFontSource())
        ClockFont::installFontSource(std::make_shared<FreeTypeFontSource>(), ClockFont::configuredCollectionPath());
    GtkWidget* widget = widget_.get();
    gtk_widget_set_can_focus(widget, FALSE);
    // Screen readers skip it: the time is drawn as shapes, not text.
    if (AtkObject* accessible = gtk_widget_get_accessible(widget))
        atk_object_set_role(accessible, ATK_ROLE_REDUNDANT_OBJECT);
    view_ = std::make_unique<ClockView>(std::move(model), referenceWidth);
    view_->setAccessibility(accessibility_->current());
    // Set only after view_ exists, since the lambda calls redraw, which reads view_.
    view_->setRedrawHandler([this] { redraw(); });
    accessibility_->setChangeHandler([this] { view_->setAccessibility(accessibility_->current()); });
    g_signal_connect(widget, "draw", G_CALLBACK(Callbacks::draw), this);
    g_signal_connect(widget, "size-allocate", G_CALLBACK(Callbacks::sizeAllocate), this);
}

ClockDrawingArea::~ClockDrawingArea()
{
    // Cleared first, because the handler captures this and would reach view_ after it is gone.
    accessibility_->setChangeHandler(nullptr);
    if (tickCallback_)
        gtk_widget_remove_tick_callback(widget_.get(), tickCallback_);
    // Both signals carry this as data, and the widget can outlive this object while a container
    // holds it.
    g_signal_handlers_disconnect_by_data(widget_.get(), this);
    view_.reset();
}

void ClockDrawingArea::redraw()
{
    gtk_widget_queue_draw(widget_.get());
    // A nonzero tickCallback_ means one is already running, so at most one tick callback is
    // installed at a time.
    if (!tickCallback_ && view_ && view_->animator().isAnimating(mainScheduler().now()))
        tickCallback_ = gtk_widget_add_tick_callback(widget_.get(), Callbacks::tick, this, nullptr);
}

}  // namespace murel::Linux
