#pragma once

#include "platform/AccessibilityPreferences.h"

namespace murel::testing {

// Accessibility preferences a test sets; change() tells the handler.
class FakeAccessibilityPreferences final : public AccessibilityPreferences {
public:
    Values current() const override { return values; }
    void setChangeHandler(std::function<void()> handler) override { this->handler = std::move(handler); }

    void change(Values newValues)
    {
        values = newValues;
        if (handler)
            handler();
    }

    Values values;
    std::function<void()> handler;
};

}  // namespace murel::testing
