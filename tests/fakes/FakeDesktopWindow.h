#pragma once

#include "platform/DesktopWindow.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace murel::testing {

// Records what the kit does with a desktop window. Animations end when the test says so.
class FakeDesktopWindow final : public DesktopWindow {
public:
    explicit FakeDesktopWindow(Rect frame) : frame_(frame) {}
    ~FakeDesktopWindow() override
    {
        if (destroyedList)
            destroyedList->push_back(this);
    }

    void setContent(std::optional<NativeView> view) override { content = view; }
    void setFrame(const Rect& frame, Redraw redraw) override
    {
        frame_ = frame;
        frames.push_back(frame);
    }
    Rect frame() const override { return frame_; }
    void setAlpha(double alpha) override { alpha_ = alpha; }
    double alpha() const override { return alpha_; }
    void animateAlpha(double target, Duration duration, std::function<void()> completion) override
    {
        animations.push_back({target, duration, std::move(completion)});
    }
    void orderFront() override { onScreen = true; }
    void orderOut() override
    {
        onScreen = false;
        ++orderedOut;
    }
    bool isVisible() const override { return visible; }

    // Ends the oldest running animation: the alpha arrives and its completion runs.
    void finishAnimation();
    void setVisible(bool value)
    {
        visible = value;
        if (onVisibilityChanged)
            onVisibilityChanged();
    }

    struct Animation {
        double target;
        Duration duration;
        std::function<void()> completion;
    };
    std::vector<Animation> animations;
    std::optional<NativeView> content;
    std::vector<Rect> frames;
    bool onScreen = false;
    int orderedOut = 0;
    bool visible = true;
    std::shared_ptr<std::vector<FakeDesktopWindow*>> destroyedList;

private:
    Rect frame_;
    double alpha_ = 1;
};

// Keeps every window it made, for the test to look at (and to tell when one was destroyed).
class FakeDesktopWindowFactory final : public DesktopWindowFactory {
public:
    std::unique_ptr<DesktopWindow> make(const Rect& frame) override;

    std::vector<FakeDesktopWindow*> made;
    bool isAlive(FakeDesktopWindow* window) const { return std::find(destroyed->begin(), destroyed->end(), window) == destroyed->end(); }
    // Windows destroyed so far, in order of creation.
    std::shared_ptr<std::vector<FakeDesktopWindow*>> destroyed = std::make_shared<std::vector<FakeDesktopWindow*>>();
};

}  // namespace murel::testing
