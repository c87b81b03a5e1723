/*
 * Holds a target clock scene and animates toward it. `setTarget` records the new scene, drift
 * offset and opacity, and starts whichever the change calls for: a visibility fade, a cross-fade
 * from the previous scene, or a drift slide. `layers` turns that state into one or two weighted
 * scenes for a given instant. All timing is worked out from stored start instants and the `now`
 * passed in, so callers pass monotonic instants and keep drawing while `isAnimating` holds.
 */
#include "clock/ClockAnimator.h"

#include "clock/ClockMotion.h"

namespace murel {

namespace {

double seconds(MonotonicInstant from, MonotonicInstant to) { return (to - from).count(); }

}  // namespace

double ClockAnimator::Fade::at(MonotonicInstant now) const
{
    // The spring's progress for the elapsed time blends `from` toward `to`; e.g. from 0 to 1 at
    // progress 0.4 gives 0.4.
    double progress = ClockMotion::spring(response, seconds(start, now));
    return from + (to - from) * progress;
}

bool ClockAnimator::Fade::done(MonotonicInstant now) const
{
    // The negated comparison also counts a NaN elapsed time as done.
    return !(seconds(start, now) < ClockMotion::springDuration(response));
}

Point ClockAnimator::Slide::at(MonotonicInstant now) const
{
    double progress = ClockMotion::easeInOut(seconds(start, now) / ClockMotion::driftSeconds);
    return {from.x + (to.x - from.x) * progress, from.y + (to.y - from.y) * progress};
}

bool ClockAnimator::Slide::done(MonotonicInstant now) const
{
    // A slide between equal points is done at once, so a jump never keeps `isAnimating` true.
    return from == to || !(seconds(start, now) < ClockMotion::driftSeconds);
}

void ClockAnimator::setTarget(
    std::optional<ClockScene> scene, Point drift, double opacity, Transition transition, bool slideDrift, MonotonicInstant now)
{
    bool shows = scene.has_value();
    // Sampled before any state changes, so new fades and slides start from what is shown now
    // rather than jumping.
    double shownNow = visibility(now);
    Point offsetNow = drift_.at(now);

    if (shows != showing_) {
        double response = transition == Transition::visibility ? ClockMotion::hiddenResponse
            : transition == Transition::none                   ? 0
                                                               : ClockMotion::choiceResponse;
        // A zero response leaves no fade, so `visibility()` falls back to 1 or 0 from whether a
        // scene is kept. A visibility change also drops any cross-fade.
        visibility_ = response > 0 ? std::optional<Fade>(Fade {now, response, shownNow, shows ? 1.0 : 0.0}) : std::nullopt;
        crossFade_.reset();
        leaving_.reset();
    } else if (shows && scene_ && !(*scene == *scene_) && transition != Transition::none && transition != Transition::visibility) {
        leaving_ = scene_;
        crossFade_ = Fade {now, transition == Transition::colours ? ClockMotion::colourResponse : ClockMotion::choiceResponse, 0, 1};
    } else if (transition == Transition::none && !shows) {
        visibility_.reset();
    }
    // Slides only from an existing scene; otherwise `from` equals `to`, so the drift jumps.
    drift_ = slideDrift && scene_ ? Slide {now, offsetNow, drift} : Slide {now, drift, drift};
    showing_ = shows;
    // A hidden target keeps the old scene while its fade-out runs, so `layers` can still draw it.
    if (scene)
        scene_ = std::move(scene);
    else if (!visibility_)
        scene_.reset();
    opacity_ = opacity;
}

std::vector<ClockAnimator::Layer> ClockAnimator::layers(MonotonicInstant now) const
{
    std::vector<Layer> result;
    if (!scene_)
        return result;
    double shown = visibility(now);
    if (!showing_ && visibility_ && visibility_->done(now))
        return result;
    Point offset = drift_.at(now);
    double mix = crossFade_ && leaving_ ? crossFade_->at(now) : 1;
    // The leaving scene goes first (underneath) with weight 1 - mix; e.g. mix 0.3 gives 0.7 and
    // 0.3.
    if (mix < 1 && leaving_)
        result.push_back({*leaving_, offset, opacity_ * shown * (1 - mix)});
    result.push_back({*scene_, offset, opacity_ * shown * mix});
    return result;
}

bool ClockAnimator::isAnimating(MonotonicInstant now) const
{
    return (visibility_ && !visibility_->done(now)) || (crossFade_ && !crossFade_->done(now)) || !drift_.done(now);
}

}  // namespace murel
