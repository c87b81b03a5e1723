#pragma once

#include "linux/base/GLibOwnership.h"
#include "platform/FeatureSwitches.h"

typedef struct _WebKitSettings WebKitSettings;

namespace murel::Linux {

// One WebKitSettings, seen through WebKitGTK's feature list. WebKitGTK names a feature by its
// preference key without the trailing "Enabled"; the kit knows the keys, so they are listed in
// that form ("PreferPageRenderingUpdatesNear60FPSEnabled").
class WebKitFeatureSwitches final : public FeatureSwitches {
public:
    WebKitFeatureSwitches();

    std::vector<std::string> featureIdentifiers() const override;
    bool canSwitchFeatures() const override { return true; }
    void setFeatureEnabled(std::string_view identifier, bool enabled) override;

    // Switches a feature named as WebKitGTK names it; false when there is no such feature.
    bool setWebKitFeatureEnabled(std::string_view webKitIdentifier, bool enabled);

    ::WebKitSettings* settings() const { return settings_.get(); }

    // "PreferPageRenderingUpdatesNear60FPS" -> "PreferPageRenderingUpdatesNear60FPSEnabled".
    static std::string preferenceKey(std::string_view webKitIdentifier);

private:
    GObjectRef<::WebKitSettings> settings_;
};

}  // namespace murel::Linux
