#pragma once

#include "clock/ClockAnimator.h"
#include "clock/ClockFace.h"
#include "clock/ClockModel.h"
#include "clock/ClockSchedule.h"
#include "platform/AccessibilityPreferences.h"
#include "support/Date.h"
#include "support/Geometry.h"
#include "support/Observable.h"
#include "support/Task.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace murel {

// The clock overlay's logic: whether the clock shows, its scale and fitted size in a view of
// a given size, its timeline of whole seconds or minutes, the drift of each minute, the kind
// of each change, and the glass and area it writes back into the model. A widget feeds it
// the view's size and the accessibility preferences and draws the animator's layers.
// Main thread only.
class ClockView {
public:
    struct Placement {
        double previewFactor;    // f
        double referenceHeight;  // H
        double screenScale;      // s
        double faceScale;        // m = f x s
        ClockSettings fitted;
    };

    // now: the wall clock, replaceable for tests.
    ClockView(std::shared_ptr<ClockModel> model, double referenceWidth, std::function<Date()> now = Date::now);
    ~ClockView();
    ClockView(const ClockView&) = delete;
    ClockView& operator=(const ClockView&) = delete;

    void setSize(Size size);
    void setAccessibility(AccessibilityPreferences::Values accessibility);
    // Called after every change of what the widget should draw.
    void setRedrawHandler(std::function<void()> handler) { redraw_ = std::move(handler); }

    bool shows() const;
    std::optional<Placement> placement() const;
    ClockSchedule schedule() const { return ClockSchedule::of(model_->settings()); }
    std::optional<Date> date() const { return date_; }
    // The face at the current date, placed and drifted, as reported to the model.
    const std::optional<ClockScene>& scene() const { return scene_; }
    const ClockAnimator& animator() const { return animator_; }
    const std::shared_ptr<ClockModel>& model() const { return model_; }

    // Where the clock sits in the minute of this date, in view points at face scale m.
    static Point drift(Date date, double scale);
    // How far the face's frame is moved to sit at its position in the padded view.
    static Point alignedOrigin(Size view, Size face, ClockSettings::Position position, double faceScale, double referenceHeight,
        double screenScale);

private:
    void settingsChanged();
    void timelineDate(Date date);
    void startOrStopTimeline();
    void scheduleNextDate();
    Date dateToShow(Date scheduled) const;
    void update(ClockAnimator::Transition transition, bool slideDrift);
    void clearReports();

    std::shared_ptr<ClockModel> model_;
    double referenceWidth_;
    std::function<Date()> now_;
    std::function<void()> redraw_;
    AccessibilityPreferences::Values accessibility_;
    std::optional<Size> size_;
    std::optional<Date> date_;
    ClockSettings lastSettings_;
    std::optional<ClockColors> lastColours_;
    std::optional<ClockScene> scene_;
    ClockAnimator animator_;
    std::optional<Task> timeline_;
    std::vector<Subscription> subscriptions_;
    Liveness liveness_;
};

}  // namespace murel
