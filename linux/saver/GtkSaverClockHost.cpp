/*
 * Keeps one clock drawing area in a retained GtkOverlay: show builds it and lays it over the
 * overlay's child with pointer pass-through, remove takes it out, and a new reference width
 * rebuilds it from scratch.
 */
#include "linux/saver/GtkSaverClockHost.h"

#include "linux/clock/ClockDrawingArea.h"

#include <gtk/gtk.h>

namespace murel::Linux {

GtkSaverClockHost::GtkSaverClockHost(GtkWidget* overlay, std::shared_ptr<ClockModel> model, double referenceWidth,
    std::shared_ptr<AccessibilityPreferences> accessibility)
    : overlay_(GObjectRef<GtkWidget>::retain(overlay)), model_(std::move(model)), accessibility_(std::move(accessibility))
{
    show(referenceWidth);
}

GtkSaverClockHost::~GtkSaverClockHost() { remove(); }

void GtkSaverClockHost::setReferenceWidth(double referenceWidth)
{
    remove();
    show(referenceWidth);
}

void GtkSaverClockHost::show(double referenceWidth)
{
    area_ = std::make_unique<ClockDrawingArea>(model_, referenceWidth, accessibility_);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_.get()), area_->widget());
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay_.get()), area_->widget(), TRUE);
    gtk_widget_show(area_->widget());
}

void GtkSaverClockHost::remove()
{
    if (!area_)
        return;
    // Taken out of the container only while the overlay is still its parent, then released either
    // way.
    if (gtk_widget_get_parent(area_->widget()) == overlay_.get())
        gtk_container_remove(GTK_CONTAINER(overlay_.get()), area_->widget());
    area_.reset();
}

SaverClockHostMaker GtkSaverClockHost::maker(GtkWidget* overlay, std::shared_ptr<AccessibilityPreferences> accessibility)
{
    // Captures the raw overlay pointer; each host it makes retains the overlay on its own.
    return [overlay, accessibility](std::shared_ptr<ClockModel> model, double referenceWidth) -> std::unique_ptr<SaverClockHost> {
        return std::make_unique<GtkSaverClockHost>(overlay, std::move(model), referenceWidth, accessibility);
    };
}

}  // namespace murel::Linux
