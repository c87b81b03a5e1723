#pragma once

#include <functional>

namespace murel {

// The user's accessibility display preferences.
class AccessibilityPreferences {
public:
    struct Values {
        bool reduceMotion = false;
        bool reduceTransparency = false;
        bool increasedContrast = false;
        bool operator==(const Values&) const = default;
    };

    virtual ~AccessibilityPreferences() = default;
    virtual Values current() const = 0;
    // Called on the main thread after any of the values changed; replaces the previous handler.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
};

}  // namespace murel
