#pragma once

#include "support/Geometry.h"

#include <optional>
#include <string>
#include <vector>

namespace murel {

// What a saver view knows about its size and its start: the size the host gave it, whether a
// start is wanted, whether the one-second wait for a host size ran out, and whether the host is
// sizing a thumbnail. Pure; size and hostSizesThumbnail outlive every stop.
struct SaverSizing {
    std::optional<Size> size {};
    bool startWanted = false;
    bool fallbackElapsed = false;
    bool hostSizesThumbnail = false;

    // Stores a new positive size; false for a size that is not positive or the same as before.
    bool hostSized(Size reported);
    void noteHostSize(Size reported, bool isDisplaySize);
    // The size to take before starting, or absent when the frame stays as it is.
    std::optional<Size> frameForStart(std::optional<Size> screen) const;
    void wantStart() { startWanted = true; }
    void stopped() { startWanted = false; }
    void fallbackRanOut() { fallbackElapsed = true; }
    enum class HasWindow : bool { no, yes };
    enum class IsHiddenInstance : bool { no, yes };
    // A hidden instance starts only once its host gave it a size, never by the fallback.
    bool canStart(HasWindow hasWindow, IsHiddenInstance hiddenInstance) const;

    // Some display lies within 1 point of size in both dimensions.
    static bool isDisplaySize(Size size, const std::vector<Size>& displays);
    static bool isSettingsPaneOnly(const std::optional<std::string>& hostPath, int osMajor);

    // Beyond every screen and every X window (16 bits): a larger width or height is a fault of
    // the host, not a size to play at.
    static constexpr double largestHostDimension = 65535;
    // Finite, and no larger than largestHostDimension either way. Empty and negative sizes pass:
    // they play at the screen's size.
    static bool isUsableHostSize(Size reported);

    bool operator==(const SaverSizing&) const = default;
};

}  // namespace murel
