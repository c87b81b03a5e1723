#pragma once

#include "platform/DesktopWindow.h"
#include "support/Geometry.h"

#include <memory>

namespace murel {

namespace WallpaperWindow {

// A new, not yet shown desktop-level window covering frame (global points), black until its
// stage draws. The caller fades it in.
std::unique_ptr<DesktopWindow> make(const Rect& frame);
std::unique_ptr<DesktopWindow> make(const Rect& frame, DesktopWindowFactory& factory);

}  // namespace WallpaperWindow

}  // namespace murel
