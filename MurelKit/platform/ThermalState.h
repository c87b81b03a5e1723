#pragma once

namespace murel {

// How hard the machine is pressed for heat, mildest first.
enum class ThermalState {
    nominal = 0,
    fair = 1,
    serious = 2,
    critical = 3,
};

}  // namespace murel
