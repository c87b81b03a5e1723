#pragma once

#include "machine/PauseReason.h"
#include "machine/SystemState.h"
#include "settings/WallpaperSettings.h"

#include <optional>

// The one rule that says why a display's wallpaper must not render. Pure; any thread.
namespace murel::PausePolicy {

// The first reason that holds, or absent when the display may render. Of the settings only the
// manual pause and the battery mode count.
std::optional<PauseReason> reason(bool windowVisible, const SystemState& system, const WallpaperSettings& settings);

}  // namespace murel::PausePolicy
