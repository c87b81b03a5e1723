#pragma once

#include "platform/Screens.h"

#include <memory>

namespace murel::wallpaper_program {

// The window system's screens, remembered: once the display is lost, the restore of the user's
// desktop pictures still needs to know which displays there were, and asking X would only fail.
class LastKnownScreens final : public ScreenList {
public:
    explicit LastKnownScreens(std::shared_ptr<ScreenList> live) : live_(std::move(live)) {}

    std::vector<Screen> screens() const override
    {
        if (!lost_)
            last_ = live_->screens();
        return last_;
    }
    Subscription observeChanges(std::function<void()> handler) override { return live_->observeChanges(std::move(handler)); }
    // From now on answers the screens last seen, without asking the window system.
    void displayLost() { lost_ = true; }

private:
    std::shared_ptr<ScreenList> live_;
    mutable std::vector<Screen> last_;
    bool lost_ = false;
};

}  // namespace murel::wallpaper_program
