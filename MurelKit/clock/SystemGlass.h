#pragma once

namespace murel {

// Stand-in: Linux has no system glass tint preference, so the amount is the default one.
class SystemGlass {
public:
    SystemGlass() = delete;
    static constexpr double defaultAmount = 0.25;
    static double systemAmount() { return defaultAmount; }
};

}  // namespace murel
