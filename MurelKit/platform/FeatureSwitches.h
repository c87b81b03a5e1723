#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace murel {

// One set of web view preferences, seen through the engine's switchable features: the
// preferences a view is created with (see WebViewConfiguration). Main thread only.
class FeatureSwitches {
public:
    virtual ~FeatureSwitches() = default;

    // The identifiers of every switchable feature the engine knows, in the engine's order.
    // Empty when the engine lists none.
    virtual std::vector<std::string> featureIdentifiers() const = 0;
    // Whether features can be switched on these preferences at all.
    virtual bool canSwitchFeatures() const = 0;
    // Switches one listed feature; an identifier the engine does not list is ignored.
    virtual void setFeatureEnabled(std::string_view identifier, bool enabled) = 0;
};

}  // namespace murel
