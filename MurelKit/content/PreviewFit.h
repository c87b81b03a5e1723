#pragma once

#include "support/Geometry.h"

// The size of a screen-shaped preview. Stateless; safe on any thread.
namespace murel::PreviewFit {

// A preview `width` wide with the screen's aspect (10:16 for a screen without a size), its
// height capped at three quarters of the width by narrowing it; whole numbers.
Size size(const Size& screen, double width);

}  // namespace murel::PreviewFit
