#pragma once

namespace murel {

class WebView;

namespace WindowOcclusion {

// Asks the web view to keep rendering while its window is covered; false when the web view
// offers no such switch (then nothing changes).
bool disableDetection(WebView& webView);

}  // namespace WindowOcclusion

}  // namespace murel
