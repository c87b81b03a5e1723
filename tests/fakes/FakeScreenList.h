#pragma once

#include "platform/Screens.h"

#include <memory>
#include <vector>

namespace murel::testing {

// Screens the test sets; changed() plays the window system announcing a change.
class FakeScreenList final : public ScreenList {
public:
    std::vector<Screen> screens() const override { return list; }
    Subscription observeChanges(std::function<void()> handler) override
    {
        return changes.subscribe(std::move(handler));
    }
    void changed() { changes.notify(); }

    std::vector<Screen> list;
    ChangeSignal changes;
};

}  // namespace murel::testing
