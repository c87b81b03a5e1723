/*
 * Switches WebKitGTK features on one WebKitSettings object. Each lookup walks WebKitGTK's full
 * feature list again, and features are matched either by the kit's preference key or by
 * WebKitGTK's own identifier.
 */
#include "linux/stage/WebKitFeatureSwitches.h"

#include "linux/stage/WebKitOwnership.h"

#include <webkit2/webkit2.h>

namespace murel::Linux {

namespace {

// Calls visit with each feature WebKitGTK lists until it returns true.
template<typename Visit>
void forEachFeature(Visit&& visit)
{
    // A fresh list for each walk, released by GLibOwned when the walk ends or breaks.
    GLibOwned<WebKitFeatureList> features(webkit_settings_get_all_features());
    for (gsize index = 0; index < webkit_feature_list_get_length(features.get()); ++index) {
        if (visit(webkit_feature_list_get(features.get(), index)))
            break;
    }
}

}  // namespace

WebKitFeatureSwitches::WebKitFeatureSwitches() : settings_(GObjectRef<::WebKitSettings>::adopt(webkit_settings_new())) {}

std::string WebKitFeatureSwitches::preferenceKey(std::string_view webKitIdentifier)
{
    // Adds the suffix only when it is missing: "Foo" becomes "FooEnabled", and "FooEnabled" stays
    // as it is.
    std::string key(webKitIdentifier);
    if (!key.ends_with("Enabled"))
        key += "Enabled";
    return key;
}

std::vector<std::string> WebKitFeatureSwitches::featureIdentifiers() const
{
    std::vector<std::string> identifiers;
    forEachFeature([&](WebKitFeature* feature) {
        identifiers.push_back(preferenceKey(webkit_feature_get_identifier(feature)));
        return false;
    });
    return identifiers;
}

void WebKitFeatureSwitches::setFeatureEnabled(std::string_view identifier, bool enabled)
{
    forEachFeature([&](WebKitFeature* feature) {
        // An unknown identifier matches no feature, so nothing changes and nothing reports it.
        if (preferenceKey(webkit_feature_get_identifier(feature)) != identifier)
            return false;
        webkit_settings_set_feature_enabled(settings_.get(), feature, enabled);
        return true;
    });
}

bool WebKitFeatureSwitches::setWebKitFeatureEnabled(std::string_view webKitIdentifier, bool enabled)
{
    bool found = false;
    forEachFeature([&](WebKitFeature* feature) {
        // Compares against WebKitGTK's own name, without the Enabled suffix, and stops at the
        // first match.
        if (webKitIdentifier != webkit_feature_get_identifier(feature))
            return false;
        webkit_settings_set_feature_enabled(settings_.get(), feature, enabled);
        found = true;
        return true;
    });
    return found;
}

}  // namespace murel::Linux
