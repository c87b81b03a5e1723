/*
 * Builds a borderless desktop-type GTK window, kept below other windows, that lets clicks through
 * and shows one content widget inside a container hidden from assistive technology. Frames are
 * kept in global coordinates and converted to root coordinates through DesktopCoordinates on each
 * setFrame. Fades run as a chain of step calls, each scheduled after the last on the main
 * scheduler and guarded by liveness_, with alpha_ always holding the opacity last set. Map, unmap
 * and visibility events update mapped_ and obscured_, which isVisible combines, and each such
 * event is reported through onVisibilityChanged.
 */
#include "linux/wallpaper/GtkDesktopWindow.h"

#include "linux/base/GLibOwnership.h"
#include "linux/wallpaper/GdkScreenList.h"

#include <cmath>
#include <gtk/gtk.h>

namespace murel::Linux {

namespace {

// A plain container whose accessible is a no-op object: no role, no children.
typedef struct {
    // GObject needs the parent instance as the first member so the type casts work.
    GtkBin parent;
} MurelHiddenBin;
typedef struct {
    GtkBinClass parentClass;
} MurelHiddenBinClass;

// Defines murel_hidden_bin_get_type, which calls the class_init and init functions below.
G_DEFINE_TYPE(MurelHiddenBin, murel_hidden_bin, GTK_TYPE_BIN)

AtkObject* hiddenAccessible(GtkWidget* widget)
{
    // The no-op accessible is made once per widget and kept as qdata, which unrefs it when the
    // widget goes or the data is replaced.
    static GQuark key = g_quark_from_static_string("murel-hidden-accessible");
    auto* accessible = static_cast<AtkObject*>(g_object_get_qdata(G_OBJECT(widget), key));
    if (!accessible) {
        accessible = atk_no_op_object_new(G_OBJECT(widget));
        g_object_set_qdata_full(G_OBJECT(widget), key, accessible, g_object_unref);
    }
    return accessible;
}

// The child gets exactly the bin's allocation, so the content always fills the window; a hidden
// child is not allocated.
void hiddenSizeAllocate(GtkWidget* widget, GtkAllocation* allocation)
{
    gtk_widget_set_allocation(widget, allocation);
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget)); child && gtk_widget_get_visible(child))
        gtk_widget_size_allocate(child, allocation);
}

// The window follows the display, never the content's wishes.
void hiddenPreferredSize(GtkWidget*, int* minimum, int* natural) { *minimum = *natural = 1; }

void murel_hidden_bin_class_init(MurelHiddenBinClass* klass)
{
    auto* widgetClass = GTK_WIDGET_CLASS(klass);
    widgetClass->get_accessible = hiddenAccessible;
    widgetClass->size_allocate = hiddenSizeAllocate;
    widgetClass->get_preferred_width = hiddenPreferredSize;
    widgetClass->get_preferred_height = hiddenPreferredSize;
}

// The bin draws into its parent's GdkWindow rather than creating its own.
void murel_hidden_bin_init(MurelHiddenBin* bin) { gtk_widget_set_has_window(GTK_WIDGET(bin), FALSE); }

// The window is no accessibility element either: a no-op accessible, so none of its content is
// reached through it.
typedef struct {
    GtkWindow parent;
} MurelHiddenWindow;
typedef struct {
    GtkWindowClass parentClass;
} MurelHiddenWindowClass;

G_DEFINE_TYPE(MurelHiddenWindow, murel_hidden_window, GTK_TYPE_WINDOW)

void murel_hidden_window_class_init(MurelHiddenWindowClass* klass) { GTK_WIDGET_CLASS(klass)->get_accessible = hiddenAccessible; }

void murel_hidden_window_init(MurelHiddenWindow*) {}

// Quadratic ease, continuous at 0.5: t 0.25 gives 0.125, t 0.5 gives 0.5, t 0.75 gives 1 − 0.5²/2
// = 0.875, t 1 gives exactly 1.
double easeInOut(double t) { return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2; }

void applyBlackBackground(GtkWidget* window)
{
    auto provider = GObjectRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    // Length −1 means the CSS text is NUL-terminated; the black shows wherever content does not
    // cover the window.
    gtk_css_provider_load_from_data(provider.get(), "window { background-color: #000000; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

struct GtkDesktopWindow::Signals {
    static void realized(GtkWidget* widget, gpointer)
    {
        // Clicks go through to whatever lies below.
        cairo_region_t* empty = cairo_region_create();
        gtk_widget_input_shape_combine_region(widget, empty);
        cairo_region_destroy(empty);
    }
    static gboolean visibility(GtkWidget*, GdkEventVisibility* event, gpointer data)
    {
        auto* window = static_cast<GtkDesktopWindow*>(data);
        // Only full obscuring counts; a partly covered window stays visible.
        window->obscured_ = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
        window->visibilityChanged();
        // FALSE lets GTK's other handlers see the event too.
        return FALSE;
    }
    static gboolean mapped(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto* window = static_cast<GtkDesktopWindow*>(data);
        window->mapped_ = true;
        window->visibilityChanged();
        return FALSE;
    }
    static gboolean unmapped(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto* window = static_cast<GtkDesktopWindow*>(data);
        window->mapped_ = false;
        window->visibilityChanged();
        return FALSE;
    }
};

GtkDesktopWindow::GtkDesktopWindow(const Rect& frame) : frame_(frame)
{
    window_ = GObjectRef<GtkWidget>::sink(GTK_WIDGET(g_object_new(murel_hidden_window_get_type(), "type", GTK_WINDOW_TOPLEVEL, nullptr)));
    GtkWindow* window = GTK_WINDOW(window_.get());
    gtk_window_set_title(window, "Murel wallpaper");
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DESKTOP);
    gtk_window_set_keep_below(window, TRUE);
    gtk_window_stick(window);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_window_set_resizable(window, TRUE);
    applyBlackBackground(window_.get());
    // Without these masks GTK delivers neither the visibility nor the map and unmap events
    // connected below.
    gtk_widget_add_events(window_.get(), GDK_VISIBILITY_NOTIFY_MASK | GDK_STRUCTURE_MASK);
    // Connected without data, so the destructor's disconnect by this leaves it in place.
    g_signal_connect(window_.get(), "realize", G_CALLBACK(Signals::realized), nullptr);
    g_signal_connect(window_.get(), "visibility-notify-event", G_CALLBACK(Signals::visibility), this);
    g_signal_connect(window_.get(), "map-event", G_CALLBACK(Signals::mapped), this);
    g_signal_connect(window_.get(), "unmap-event", G_CALLBACK(Signals::unmapped), this);

    // The window owns the container once added; container_ is a plain pointer valid while window_
    // lives.
    container_ = GTK_WIDGET(g_object_new(murel_hidden_bin_get_type(), nullptr));
    gtk_container_add(GTK_CONTAINER(window_.get()), container_);
    gtk_widget_show(container_);
    setFrame(frame, Redraw::withNextDrawing);
}

GtkDesktopWindow::~GtkDesktopWindow()
{
    // Drops the fade before anything else so no step touches a window being torn down.
    animation_.reset();
    // Removes every handler whose data is this, so late events cannot reach a destroyed object.
    g_signal_handlers_disconnect_by_data(window_.get(), this);
    // The web view may outlive its window: its stage holds it.
    setContent(std::nullopt);
    gtk_widget_destroy(window_.get());
}

void GtkDesktopWindow::setContent(std::optional<NativeView> view)
{
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(container_)))
        gtk_container_remove(GTK_CONTAINER(container_), child);
    // An empty optional or a null handle leaves the container empty.
    if (!view || !view->handle)
        return;
    auto* widget = static_cast<GtkWidget*>(view->handle);
    // A widget still in another container is taken out first, since GTK allows a widget only one
    // parent.
    if (GtkWidget* parent = gtk_widget_get_parent(widget))
        gtk_container_remove(GTK_CONTAINER(parent), widget);
    gtk_container_add(GTK_CONTAINER(container_), widget);
    gtk_widget_show(widget);
}

void GtkDesktopWindow::setFrame(const Rect& frame, Redraw redraw)
{
    // frame_ keeps the frame as given; only the window geometry uses the standardized form.
    frame_ = frame;
    Rect root = DesktopCoordinates::current().toRoot(frame.standardized());
    GtkWindow* window = GTK_WINDOW(window_.get());
    // Never below 1 pixel; a zero-width frame still gives a 1-pixel window.
    int width = std::max(1, int(std::lround(root.width)));
    int height = std::max(1, int(std::lround(root.height)));
    gtk_window_move(window, int(std::lround(root.x)), int(std::lround(root.y)));
    gtk_window_set_default_size(window, width, height);
    gtk_window_resize(window, width, height);
    // Otherwise the new geometry shows with the next drawing GTK makes anyway.
    if (redraw == Redraw::now)
        gtk_widget_queue_draw(window_.get());
}

void GtkDesktopWindow::setAlpha(double alpha)
{
    // Drops any running fade so it cannot overwrite the new value.
    animation_.reset();
    alpha_ = alpha;
    gtk_widget_set_opacity(window_.get(), alpha);
}

void GtkDesktopWindow::animateAlpha(double target, Duration duration, std::function<void()> completion)
{
    animation_.reset();
    GdkScreen* screen = gtk_widget_get_screen(window_.get());
    // Without a compositor or with no duration the opacity jumps to the target, and the completion
    // is still posted rather than run inline.
    if (!gdk_screen_is_composited(screen) || duration <= Duration::zero()) {
        alpha_ = target;
        gtk_widget_set_opacity(window_.get(), target);
        if (completion)
            mainScheduler().post(std::move(completion));
        return;
    }
    // Starts from the current alpha_, so a fade that replaces an unfinished one continues from
    // where it stopped.
    step(alpha_, target, mainScheduler().now(), duration, std::move(completion));
}

void GtkDesktopWindow::step(double from, double target, MonotonicInstant start, Duration duration, std::function<void()> completion)
{
    // Elapsed time over duration, clamped: 0.125 of a 0.5 duration gives 0.25, eased to 0.125, so
    // a fade from 0 to 1 sets 0.125.
    double progress = std::clamp((mainScheduler().now() - start) / duration, 0.0, 1.0);
    alpha_ = from + (target - from) * easeInOut(progress);
    gtk_widget_set_opacity(window_.get(), alpha_);
    // At progress 1 the ease gives exactly 1, so the last step sets the target itself.
    if (progress >= 1) {
        animation_.reset();
        if (completion)
            mainScheduler().post(std::move(completion));
        return;
    }
    // Captures from, start and the completion by value so every step computes from the fade's
    // start; liveness_ keeps a step from running for a destroyed window.
    animation_ = Task::after(mainScheduler(), Duration(1.0 / 60), liveness_.guarded([=, this] { step(from, target, start, duration, completion); }));
}

// A window just shown counts as seen until the server says otherwise, so that a new display
// does not start paused for the moment before its window is mapped.
void GtkDesktopWindow::orderFront()
{
    // obscured_ is left as it was; a window last fully obscured stays not visible until a
    // visibility event says otherwise.
    mapped_ = true;
    gtk_widget_show(window_.get());
}

void GtkDesktopWindow::orderOut()
{
    // Counts as hidden at once, before the unmap event; neither orderFront nor orderOut calls
    // onVisibilityChanged itself, the events that follow do.
    mapped_ = false;
    gtk_widget_hide(window_.get());
}

bool GtkDesktopWindow::isVisible() const { return mapped_ && !obscured_; }

void GtkDesktopWindow::visibilityChanged()
{
    // With no handler set, changes are just recorded in the flags.
    if (onVisibilityChanged)
        onVisibilityChanged();
}

}  // namespace murel::Linux
