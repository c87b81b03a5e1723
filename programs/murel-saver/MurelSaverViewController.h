#pragma once

#include "linux/saver/GtkSaverSurface.h"
#include "platform/AccessibilityPreferences.h"
#include "saver/MurelSaverView.h"

#include <functional>
#include <memory>
#include <optional>

namespace murel {

// Creates the one saver view in the program's window, relays the host's calls to it and tells
// it who the host is: the daemon that started this program, if one did.
class MurelSaverViewController {
public:
    // Makes the saver view of a frame; it may fail by throwing.
    using ViewMaker = std::function<std::unique_ptr<MurelSaverView>(Rect frame)>;

    // The clock is drawn with the desktop's accessibility preferences. hostPid is absent when no
    // daemon runs the program. Without makeView the view is made of the other arguments.
    MurelSaverViewController(GtkWidget* window, SaverModule& module, SaverHostFacts& facts, bool isPreview, SaverMachine machine,
        std::shared_ptr<AccessibilityPreferences> accessibility, std::optional<std::int32_t> hostPid, ViewMaker makeView = {});
    MurelSaverViewController(const MurelSaverViewController&) = delete;
    MurelSaverViewController& operator=(const MurelSaverViewController&) = delete;
    ~MurelSaverViewController();

    // A view that cannot be made leaves the window a plain empty view: every later call then
    // does nothing.
    void loadView();
    // The view is in its window now.
    void viewDidMoveToWindow();
    void startAnimation();
    void stopAnimation();
    void invalidate();
    void remoteViewSizeChanged(Size size);
    std::optional<SaverHost> hostInfo() const;

    MurelSaverView* saverView() const { return saverView_.get(); }
    Linux::GtkSaverSurface& surface() { return surface_; }

private:
    std::unique_ptr<MurelSaverView> makeSaverView(Rect frame);

    GtkWidget* window_;
    Linux::GtkSaverSurface surface_;
    SaverModule& module_;
    SaverHostFacts& facts_;
    bool isPreview_;
    SaverMachine machine_;
    std::shared_ptr<AccessibilityPreferences> accessibility_;
    std::optional<std::int32_t> hostPid_;
    ViewMaker makeView_;
    std::unique_ptr<MurelSaverView> saverView_;
    Liveness liveness_;
};

}  // namespace murel
