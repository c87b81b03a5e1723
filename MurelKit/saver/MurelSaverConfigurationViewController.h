#pragma once

#include "platform/URLOpener.h"
#include "support/Logger.h"
#include "support/Task.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace murel {

// The screen saver's options sheet. The options live in the host application, so the sheet
// shows nothing: it asks to be ended as soon as it is on screen (and twice more while it
// stays), and opens the application's clock editor once per presentation. Main thread only.
class MurelSaverConfigurationViewController {
public:
    static constexpr const char* editorURL = "murel://clock";

    // Logs "options sheet created" unless made the quiet way (as from a stored interface).
    MurelSaverConfigurationViewController(URLOpener& opener, std::function<void()> configureSheetDidEnd, bool quiet = false);
    MurelSaverConfigurationViewController(const MurelSaverConfigurationViewController&) = delete;
    MurelSaverConfigurationViewController& operator=(const MurelSaverConfigurationViewController&) = delete;

    void configureSheetWillPresent();
    void viewDidAppear();
    void viewDidDisappear();
    void endSheet(std::int64_t presentation);
    void openEditor(std::int64_t presentation);

    std::int64_t presentation() const { return presentation_; }
    std::int64_t opened() const { return opened_; }
    bool isShown() const { return isShown_; }

private:
    void endWhileShown(std::int64_t presentation);

    Logger log_;
    std::int64_t presentation_ = 0;
    std::int64_t opened_ = 0;
    bool isShown_ = false;
    URLOpener& opener_;
    std::function<void()> configureSheetDidEnd_;
    Liveness liveness_;
};

}  // namespace murel
