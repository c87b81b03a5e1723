/*
 * Picks the one reason a display's wallpaper is paused by testing conditions in a fixed order and
 * returning the first that holds. Example: a display that is manually paused and also hidden
 * reports manual.
 */
#include "machine/PausePolicy.h"

namespace murel::PausePolicy {

std::optional<PauseReason> reason(bool windowVisible, const SystemState& system, const WallpaperSettings& settings)
{
    if (settings.isManuallyPaused)
        return PauseReason::manual;
    if (!windowVisible)
        return PauseReason::hidden;
    if (system.screensAsleep)
        return PauseReason::screensAsleep;
    if (system.sessionLocked)
        return PauseReason::locked;
    if (system.screensaverRunning)
        return PauseReason::screensaver;
    if (system.lowPowerMode)
        return PauseReason::lowPower;
    // This relies on the thermal states being ordered, so serious and anything above it pause.
    if (system.thermal >= ThermalState::serious)
        return PauseReason::thermal;
    if (system.busy)
        return PauseReason::busy;
    // Being on battery pauses only when the battery mode asks for it.
    if (system.onBattery && settings.batteryMode == BatteryMode::pause)
        return PauseReason::battery;
    return std::nullopt;
}

}  // namespace murel::PausePolicy
