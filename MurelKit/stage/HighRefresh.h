#pragma once

#include "platform/FeatureSwitches.h"
#include "platform/WebEngine.h"

#include <string_view>

// Lifting the engine's limit of about 60 rendering updates per second, where the engine has the
// switch; without it everything works the same, only never above 60 frames per second.
namespace murel::HighRefresh {

inline constexpr std::string_view featureIdentifier = "PreferPageRenderingUpdatesNear60FPSEnabled";

// Whether the limit can be lifted with this engine (hosts offer 120 fps only then).
bool isSupported(WebEngine& engine = webEngine());

// Switches the near-60-fps preference off; false, with the preferences untouched, when the
// engine lacks the means.
bool unlock(FeatureSwitches& preferences);

}  // namespace murel::HighRefresh
