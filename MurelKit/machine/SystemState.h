#pragma once

#include "platform/ThermalState.h"

namespace murel {

// What the machine is doing that may keep the wallpaper from rendering.
struct SystemState {
    bool screensAsleep = false;
    bool sessionLocked = false;  // the screen is locked, or the login session is not the active one
    bool screensaverRunning = false;
    bool lowPowerMode = false;
    bool onBattery = false;
    bool reduceMotion = false;  // shapes quality only, never pauses
    ThermalState thermal = ThermalState::nominal;
    bool busy = false;  // other processes keep the processors busy

    static const SystemState normal;

    bool operator==(const SystemState&) const = default;
};

inline const SystemState SystemState::normal {};

}  // namespace murel
