/*
 * Builds one MurelSaverView sized to the screen, or to 1920 x 1080 when the surface reports no
 * size, and forwards the host's calls to it. Each call does nothing when the view could not be
 * made. stopAnimation and invalidate run through the main thread guarded by liveness_, so they are
 * dropped once the controller is gone. The view's host callback is guarded by a weak token in the
 * same way. The window's scale-factor signal is connected with this controller as data and
 * disconnected in the destructor.
 */
#include "MurelSaverViewController.h"

#include "linux/saver/GtkSaverClockHost.h"
#include "linux/saver/X11SaverHostFacts.h"
#include "support/MainThread.h"

#include <gtk/gtk.h>

namespace murel {

MurelSaverViewController::MurelSaverViewController(GtkWidget* window, SaverModule& module, SaverHostFacts& facts,
    bool isPreview, SaverMachine machine, std::shared_ptr<AccessibilityPreferences> accessibility,
    std::optional<std::int32_t> hostPid, ViewMaker makeView)
    : window_(window)
    , surface_(window)
    , module_(module)
    , facts_(facts)
    , isPreview_(isPreview)
    , machine_(std::move(machine))
    , accessibility_(std::move(accessibility))
    , hostPid_(hostPid)
    , makeView_(std::move(makeView))
{
}

void MurelSaverViewController::loadView()
{
    Rect frame {0, 0, 1920, 1080};
    if (auto screen = surface_.screenSize())
        frame = {0, 0, screen->width, screen->height};
    surface_.setFrameSize({frame.width, frame.height});
    saverView_ = makeSaverView(frame);
    if (!saverView_)
        return;
    // The weak token expires with liveness_, so a view that asks after the controller is destroyed
    // gets no host instead of reading freed members.
    saverView_->host = [this, alive = std::weak_ptr<char>(liveness_.token())]() -> std::optional<SaverHost> {
        if (!alive.lock())
            return std::nullopt;
        return hostInfo();
    };
    g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
        auto* controller = static_cast<MurelSaverViewController*>(data);
        // Each scale-factor change makes the view read its backing properties again.
        if (controller->saverView_)
            controller->saverView_->viewDidChangeBackingProperties();
    }), this);
}

std::unique_ptr<MurelSaverView> MurelSaverViewController::makeSaverView(Rect frame)
{
    try {
        // A supplied maker replaces the default construction; its exceptions are caught the same
        // way.
        if (makeView_)
            return makeView_(frame);
        return std::make_unique<MurelSaverView>(frame, isPreview_, module_, surface_, facts_,
            Linux::GtkSaverClockHost::maker(surface_.overlay(), accessibility_), machine_);
    } catch (const std::exception& error) {
        // The host goes on with an empty window rather than losing the process.
        module_.saverLog().error("the screen saver view could not be made: {}", error.what());
        return nullptr;
    }
}

MurelSaverViewController::~MurelSaverViewController() { g_signal_handlers_disconnect_by_data(window_, this); }

void MurelSaverViewController::viewDidMoveToWindow()
{
    surface_.setAttached(true);
    if (!saverView_)
        return;
    // The view is told about its window first, then asked to read its backing properties.
    saverView_->viewDidMoveToWindow();
    saverView_->viewDidChangeBackingProperties();
}

void MurelSaverViewController::startAnimation()
{
    if (saverView_)
        saverView_->startAnimation();
}

void MurelSaverViewController::stopAnimation()
{
    // Posted to the main thread and guarded by liveness_, so nothing runs once the controller has
    // been destroyed.
    MainThread::run(liveness_.guarded([this] {
        if (saverView_)
            saverView_->stopAnimation();
    }));
}

void MurelSaverViewController::invalidate()
{
    MainThread::run(liveness_.guarded([this] {
        if (saverView_)
            saverView_->stopStage("invalidated");
    }));
}

void MurelSaverViewController::remoteViewSizeChanged(Size size)
{
    if (saverView_)
        saverView_->hostSizeChanged(size);
}

std::optional<SaverHost> MurelSaverViewController::hostInfo() const
{
    // A pid below 1, such as 0, counts as no host, the same as an absent one.
    if (!hostPid_ || *hostPid_ < 1)
        return std::nullopt;
    return SaverHost {*hostPid_, Linux::X11SaverHostFacts::executablePath(*hostPid_)};
}

}  // namespace murel
