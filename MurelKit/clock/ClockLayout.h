#pragma once

#include "clock/ClockFont.h"
#include "clock/ClockSettings.h"
#include "support/ClosedRange.h"
#include "support/Date.h"
#include "support/Geometry.h"

#include <memory>
#include <string>

namespace murel {

// The clock's proportions and size arithmetic. The clock is designed on a screen 900 points
// high; every length is a share of the digit size. Main thread only (the date line is cached).
class ClockLayout {
public:
    ClockLayout() = delete;

    static constexpr double sideMargin = 64;
    static constexpr double minimumVerticalMargin = 48;
    static constexpr double drift = 6;
    static constexpr double referenceScreenHeight = 900;
    static constexpr ClosedRange screenScaleRange = {0.75, 2};
    static constexpr double dateShare = 3.0 / 19.0;
    static constexpr double dateGapShare = 4.0 / 19.0;
    static constexpr double paddingShare = 5.0 / 19.0;
    static constexpr double radiusShare = 6.0 / 19.0;
    static constexpr double trackingShare = -1.0 / 76.0;
    static constexpr double dateOpacity = 0.9;
    static constexpr double compactShare = 0.3;
    static constexpr double compactDateShare = 0.5;
    static constexpr double besideGapShare = 0.25;
    static constexpr double effectDigits = 300;
    static constexpr double dateLayoutSize = 47.368421052631575;  // the double just below 900 / 19

    static double screenScale(double screenHeight);
    static Size referenceScreen(Size screen);
    static double verticalMargin(double screenHeight);
    static double digitSize(const ClockSettings& settings);
    static double dateFontSize(const ClockSettings& settings);
    static std::shared_ptr<Font> dateFont(double size);
    // The date text's outline at dateLayoutSize, built once per distinct text.
    static ClockFont::Outline dateLine(const std::string& text);
    static double dateGap(const ClockSettings& settings);
    static double besideGap(const ClockSettings& settings);
    static double padding(const ClockSettings& settings);
    static double panelRadius(const ClockSettings& settings);

    // The space the clock may take on a screen, in reference points.
    static Size room(Size screen);
    static Size naturalSize(const ClockSettings& settings, Date date);
    static double maximumSize(const ClockSettings& settings, Size screen, Date date = Date::now());
    static ClockSettings fitted(const ClockSettings& settings, Size screen, Date date = Date::now());
    static Size renderedSize(const ClockSettings& settings, Size screen, Date date = Date::now());

    // The ICU id of the process's locale, used for the date text.
    static std::string currentLocale();
    static size_t dateLineBuilds();  // how many date outlines were built, for tests
};

}  // namespace murel
