/*
 * Derives the frame caps offered for a display and the cap actually sent to the page.
 */
#include "stage/QualitySettings.h"

#include <algorithm>

namespace murel {

std::vector<std::int64_t> QualitySettings::availableFps(std::int64_t displayMaxFps, bool highRefreshSupported)
{
    std::vector<std::int64_t> choices;
    if (displayMaxFps >= 30)
        choices.push_back(30);
    if (displayMaxFps >= 60)
        choices.push_back(60);
    if (displayMaxFps >= 120 && highRefreshSupported)
        choices.push_back(120);
    // A display reporting under 30 still offers 30.
    if (choices.empty())
        choices.push_back(30);
    return choices;
}

std::int64_t QualitySettings::effectiveMaxFps() const
{
    std::int64_t chosen = (maxFps == 60 || maxFps == 120) ? maxFps : 30;
    // Example: a display maximum of 0 becomes 1, so the page is told 1 fps.
    std::int64_t display = std::max<std::int64_t>(displayMaxFps, 1);
    return std::min(chosen, display);
}

}  // namespace murel
