/*
 * Pure rules for a saver view's size and start. hostSized and noteHostSize record what the host
 * reports; frameForStart and canStart decide at what size and when to start. The static checks
 * classify host sizes and paths. A size counts only when both dimensions are positive.
 */
#include "saver/SaverSizing.h"

#include <cmath>

namespace murel {

namespace {
bool isPositive(Size size) { return size.width > 0 && size.height > 0; }
}  // namespace

bool SaverSizing::hostSized(Size reported)
{
    // A size such as (0, 600), or a repeat of the stored size, returns false, so the caller does
    // not resize again.
    if (!isPositive(reported) || size == reported)
        return false;
    size = reported;
    return true;
}

void SaverSizing::noteHostSize(Size reported, bool isDisplaySize)
{
    // Non-positive sizes leave the flag alone; a size that matches a display means the host is not
    // sizing a thumbnail.
    if (isPositive(reported))
        hostSizesThumbnail = !isDisplaySize;
}

std::optional<Size> SaverSizing::frameForStart(std::optional<Size> screen) const
{
    // While the host sizes a thumbnail, the frame is left alone. Otherwise the host's size wins
    // over the screen's, and with neither the result is absent.
    if (hostSizesThumbnail)
        return std::nullopt;
    return size ? size : screen;
}

bool SaverSizing::canStart(HasWindow hasWindow, IsHiddenInstance hiddenInstance) const
{
    // With a window, a wanted start, no size and an elapsed fallback, a visible instance starts
    // but a hidden one keeps waiting.
    return hasWindow == HasWindow::yes && startWanted && (size || (fallbackElapsed && hiddenInstance == IsHiddenInstance::no));
}

bool SaverSizing::isDisplaySize(Size size, const std::vector<Size>& displays)
{
    for (const Size& display : displays)
        if (std::abs(display.width - size.width) <= 1 && std::abs(display.height - size.height) <= 1)
            return true;
    return false;
}

bool SaverSizing::isSettingsPaneOnly(const std::optional<std::string>& hostPath, int osMajor)
{
    // An absent path gives false; otherwise the answer depends only on the path starting with one
    // of the two prefixes.
    if (!hostPath || osMajor < 26)
        return false;
    return hostPath->starts_with("/System/Applications/System Settings.app/")
        || hostPath->starts_with("/System/Library/ExtensionKit/Extensions/Wallpaper.appex/");
}

bool SaverSizing::isUsableHostSize(Size reported)
{
    // NaN and infinity fail. abs lets a negative value within the limit pass, so -10 passes while
    // 70000 fails.
    auto usable = [](double dimension) { return std::isfinite(dimension) && std::abs(dimension) <= largestHostDimension; };
    return usable(reported.width) && usable(reported.height);
}

}  // namespace murel
