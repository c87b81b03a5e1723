/*
 * Computes a preview size from the screen's aspect and a requested width, narrowing the width when
 * the height would pass three quarters of it.
 */
#include "content/PreviewFit.h"

#include <cmath>

namespace murel::PreviewFit {

Size size(const Size& screen, double width)
{
    double aspect = screen.width > 0 && screen.height > 0 ? screen.height / screen.width : 10.0 / 16.0;
    double naturalHeight = width * aspect;
    double maximumHeight = 0.75 * width;
    if (naturalHeight <= maximumHeight)
        return { width, std::round(naturalHeight) };
    // Example: a 1080x1920 screen at width 400 has aspect about 1.778, so the height would be 711;
    // the cap gives 300 high and 169 wide.
    return { std::round(maximumHeight / aspect), std::round(maximumHeight) };
}

}  // namespace murel::PreviewFit
