/*
 * Returns windows as set: it starts as an empty list, and nullopt makes the window query fail.
 */
#pragma once

#include "platform/WindowList.h"

namespace murel::testing {

class FakeWindowList final : public WindowList {
public:
    std::optional<std::vector<OnScreenWindow>> onScreenWindows() const override { return windows; }

    std::optional<std::vector<OnScreenWindow>> windows = std::vector<OnScreenWindow> {};
};

}  // namespace murel::testing
