#include "wallpaper/WindowOcclusion.h"

namespace murel::WindowOcclusion {

// The web engine we run on has no switch for its occlusion detection; the wallpaper pauses
// covered displays itself, so nothing depends on the switch being there.
bool disableDetection(WebView&) { return false; }

}  // namespace murel::WindowOcclusion
