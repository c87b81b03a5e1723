#pragma once

#include "clock/ClockChange.h"
#include "clock/ClockSettings.h"
#include "stage/ClockGlass.h"
#include "support/Geometry.h"
#include "support/Observable.h"
#include "support/RGB.h"

#include <optional>
#include <string>
#include <vector>

namespace murel {

// The clock's observable state: the user's settings, what the stage says about the picture
// behind the clock, the light decisions, and what the view writes back for the stage.
// Main thread only; observers hear only real changes, each property on its own signal.
class ClockModel {
public:
    enum class Property { settings, palette, backdrop, prefersLight, chosenLight, isHidden, glassFailed, glass, area, change };

    explicit ClockModel(ClockSettings settings);
    ClockModel(const ClockModel&) = delete;
    ClockModel& operator=(const ClockModel&) = delete;

    const ClockSettings& settings() const { return settings_.get(); }
    const std::vector<std::string>& palette() const { return palette_.get(); }
    const std::optional<RGB>& backdrop() const { return backdrop_.get(); }
    bool prefersLight() const { return prefersLight_.get(); }
    std::optional<bool> chosenLight() const { return chosenLight_.get(); }
    bool isHidden() const { return isHidden_.get(); }
    bool glassFailed() const { return glassFailed_.get(); }
    const std::optional<ClockGlass>& glass() const { return glass_.get(); }
    const std::optional<Rect>& area() const { return area_.get(); }
    ClockChange change() const { return change_.get(); }

    // These three always decide the light again, also when the value is unchanged.
    void setSettings(ClockSettings settings);
    void setPalette(std::vector<std::string> palette);
    void setBackdrop(std::optional<RGB> backdrop);
    void setIsHidden(bool hidden) { isHidden_.set(hidden); }
    void setGlassFailed(bool failed) { glassFailed_.set(failed); }
    // Written by the clock view.
    void setGlass(std::optional<ClockGlass> glass) { glass_.set(std::move(glass)); }
    void setArea(std::optional<Rect> area) { area_.set(area); }
    void setChange(ClockChange change) { change_.set(change); }

    ChangeSignal& signal(Property property);

private:
    void decideLight();

    Observable<ClockSettings> settings_;
    Observable<std::vector<std::string>> palette_;
    Observable<std::optional<RGB>> backdrop_;
    Observable<bool> prefersLight_ {true};
    Observable<std::optional<bool>> chosenLight_;
    Observable<bool> isHidden_ {false};
    Observable<bool> glassFailed_ {false};
    Observable<std::optional<ClockGlass>> glass_;
    Observable<std::optional<Rect>> area_;
    Observable<ClockChange> change_ {ClockChange::choice};
};

}  // namespace murel
