/*
 * Checks for the engine's near-60-fps rendering preference, found by its identifier, and switches
 * it off.
 */
#include "stage/HighRefresh.h"

#include <algorithm>

namespace murel::HighRefresh {

namespace {

bool hasFeature(const FeatureSwitches& preferences)
{
    auto identifiers = preferences.featureIdentifiers();
    return std::find(identifiers.begin(), identifiers.end(), featureIdentifier) != identifiers.end();
}

}  // namespace

bool isSupported(WebEngine& engine)
{
    auto preferences = engine.makeFeatureSwitches();
    // Both conditions are needed: the switch must be listed and the preferences must be
    // switchable. A null preferences object means no support.
    return preferences && hasFeature(*preferences) && preferences->canSwitchFeatures();
}

bool unlock(FeatureSwitches& preferences)
{
    if (!preferences.canSwitchFeatures() || !hasFeature(preferences))
        return false;
    // Setting the preference to false is what lifts the limit.
    preferences.setFeatureEnabled(featureIdentifier, false);
    return true;
}

}  // namespace murel::HighRefresh
