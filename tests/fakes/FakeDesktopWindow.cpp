/*
 * Completes queued alpha animations oldest first, and has the factory give each window the shared
 * destruction list.
 */
#include "fakes/FakeDesktopWindow.h"

namespace murel::testing {

void FakeDesktopWindow::finishAnimation()
{
    if (animations.empty())
        return;
    // The animation is moved out and erased before its completion runs, so a completion that
    // starts another animation queues it behind the rest.
    Animation animation = std::move(animations.front());
    animations.erase(animations.begin());
    alpha_ = animation.target;
    if (animation.completion)
        animation.completion();
}

std::unique_ptr<DesktopWindow> FakeDesktopWindowFactory::make(const Rect& frame)
{
    auto window = std::make_unique<FakeDesktopWindow>(frame);
    window->destroyedList = destroyed;
    made.push_back(window.get());
    return window;
}

}  // namespace murel::testing
