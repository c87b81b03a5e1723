/*
 * Turns the model's settings and a view size into a placed, drifting clock face, and keeps it
 * current. The constructor subscribes to the model's signals, each guarded by liveness_ so no
 * callback runs after destruction. Settings, visibility and colour changes, size and accessibility
 * all funnel into update. update builds a ClockFace for the current date and places it. It then
 * reports the glass and area back to the model and hands the undrifted scene and drift offset to
 * the animator. A chain of one-shot tasks supplies the dates, each task scheduling the next, and
 * runs only while the clock shows.
 */
#include "clock/ClockView.h"

#include "clock/ClockLayout.h"
#include "clock/SystemGlass.h"

#include <cmath>
#include <cstdint>

namespace murel {

using Property = ClockModel::Property;
using Transition = ClockAnimator::Transition;

ClockView::ClockView(std::shared_ptr<ClockModel> model, double referenceWidth, std::function<Date()> now)
    : model_(std::move(model)), referenceWidth_(referenceWidth), now_(std::move(now)), lastSettings_(model_->settings())
{
    subscriptions_.push_back(model_->signal(Property::settings).subscribe(liveness_.guarded([this] { settingsChanged(); })));
    subscriptions_.push_back(model_->signal(Property::isHidden).subscribe(liveness_.guarded([this] {
        startOrStopTimeline();
        update(Transition::visibility, false);
    })));
    for (Property property : {Property::palette, Property::backdrop, Property::prefersLight, Property::chosenLight, Property::glassFailed})
        subscriptions_.push_back(model_->signal(property).subscribe(liveness_.guarded([this] { update(Transition::colours, false); })));
    startOrStopTimeline();
    clearReports();
}

ClockView::~ClockView() = default;

bool ClockView::shows() const { return model_->settings().isEnabled && !model_->isHidden(); }

std::optional<ClockView::Placement> ClockView::placement() const
{
    if (!size_ || !shows())
        return std::nullopt;
    double w = size_->width, h = size_->height;
    // The preview factor scales a small view down from the reference width: for a reference width
    // of 1440, a 360×225 view gives f = 0.25 and H = 900. A reference width of 0 or less means no
    // scaling.
    double f = referenceWidth_ > 0 ? w / referenceWidth_ : 1;
    // Negated comparisons also reject NaN, so a zero, negative or non-finite size yields no
    // placement rather than a broken layout.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h) || !(f > 0) || !std::isfinite(f))
        return std::nullopt;
    double H = h / f;
    double s = ClockLayout::screenScale(H);
    Date date = date_.value_or(now_());
    return Placement {f, H, s, f * s, ClockLayout::fitted(model_->settings(), {w / f, H}, date)};
}

Point ClockView::drift(Date date, double scale)
{
    double minutes = std::trunc(date.secondsSinceReferenceDate / 60);
    // The bound keeps the conversion to int64 in range; outside it, or for non-finite dates, there
    // is no drift.
    if (!std::isfinite(minutes) || std::abs(minutes) > 9.2e18)
        return {};
    // The minute number is mixed by multiply and xor-shift steps, so each date in one minute gets
    // the same offset, and neighbouring minutes get unrelated ones.
    std::uint64_t h = std::uint64_t(std::int64_t(minutes));
    h *= 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    // h % 1000 / 999 × 2 − 1 maps the hash into [−1, 1]: a remainder of 0 gives −1 and 999 gives
    // +1. The result is then scaled by the face scale and the layout's drift distance.
    double dx = scale * (double(h % 1000) / 999 * 2 - 1) * ClockLayout::drift;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    double dy = scale * (double(h % 1000) / 999 * 2 - 1) * ClockLayout::drift;
    return {dx, dy};
}

Point ClockView::alignedOrigin(
    Size view, Size face, ClockSettings::Position position, double m, double referenceHeight, double screenScale)
{
    using Position = ClockSettings::Position;
    double horizontal = m * ClockLayout::sideMargin;
    // The vertical margin is 8% of the reference height in screen-scale units, but never less than
    // the minimum.
    double vertical = m * std::max(0.08 * referenceHeight / screenScale, ClockLayout::minimumVerticalMargin);
    Rect room {horizontal, vertical, view.width - 2 * horizontal, view.height - 2 * vertical};
    // For a view 1000 wide, a horizontal margin of 40 and a face 300 wide: the room is 920 wide,
    // so left = 40, centre = 350, right = 660.
    double left = room.x, centre = room.x + (room.width - face.width) / 2, right = room.x + room.width - face.width;
    double top = room.y, middle = room.y + (room.height - face.height) / 2, bottom = room.y + room.height - face.height;
    switch (position) {
    case Position::top: return {centre, top};
    case Position::middle: return {centre, middle};
    case Position::bottom: return {centre, bottom};
    case Position::topLeading: return {left, top};
    case Position::topTrailing: return {right, top};
    case Position::bottomLeading: return {left, bottom};
    case Position::bottomTrailing: return {right, bottom};
    }
    // Reached only for a value outside the enumeration; it centres the face.
    return {centre, middle};
}

void ClockView::setSize(Size size)
{
    bool first = !size_;
    if (size_ == size)
        return;
    size_ = size;
    // The first size only establishes the layout, so it is not reported as a live change.
    if (!first)
        model_->setChange(ClockChange::live);
    update(Transition::none, false);
}

void ClockView::setAccessibility(AccessibilityPreferences::Values accessibility)
{
    if (accessibility == accessibility_)
        return;
    accessibility_ = accessibility;
    update(Transition::none, false);
}

void ClockView::settingsChanged()
{
    const ClockSettings& settings = model_->settings();
    // Settings whose animated choices match differ only in values drawn without animation, so they
    // count as a live change with no transition.
    bool live = settings.animatedChoices() == lastSettings_.animatedChoices();
    bool intervalChanged = settings.showSeconds != lastSettings_.showSeconds;
    lastSettings_ = settings;
    model_->setChange(live ? ClockChange::live : ClockChange::choice);
    startOrStopTimeline();
    // Switching seconds on or off changes the schedule's interval, so a running timeline must be
    // rescheduled.
    if (intervalChanged && timeline_)
        scheduleNextDate();
    update(live ? Transition::none : Transition::choice, false);
}

void ClockView::startOrStopTimeline()
{
    if (!shows()) {
        timeline_.reset();
        date_.reset();
        return;
    }
    if (timeline_)
        return;
    date_ = now_();  // the first date is the start itself, drawn at once
    scheduleNextDate();
}

void ClockView::scheduleNextDate()
{
    Date now = now_();
    Date next = schedule().next(now);
    // The delay is clamped so a next date already past fires at once.
    double delay = std::max(0.0, next.secondsSinceReferenceDate - now.secondsSinceReferenceDate);
    timeline_.emplace(Task::after(mainScheduler(), Duration(delay), liveness_.guarded([this, next] {
        timeline_.reset();
        timelineDate(dateToShow(next));
        scheduleNextDate();
    })));
}

Date ClockView::dateToShow(Date scheduled) const
{
    // Timers run on the monotonic clock, which stands still while the machine sleeps and
    // ignores changes of the wall clock: a date that far from now gives way to the current one.
    Date now = now_();
    double interval = schedule().interval;
    if (std::abs(now.secondsSinceReferenceDate - scheduled.secondsSinceReferenceDate) < interval)
        return scheduled;
    // With a 60-second interval and now at 125, the date shown snaps to 120.
    return {std::floor(now.secondsSinceReferenceDate / interval) * interval};
}

void ClockView::timelineDate(Date date)
{
    std::optional<Date> previous = date_;
    date_ = date;
    // The first date after the clock reappears is drawn as is, with no change kind.
    if (!previous) {
        update(Transition::none, false);
        return;
    }
    auto minute = [](Date value) { return std::int64_t(std::trunc(value.secondsSinceReferenceDate / 60)); };
    bool sameMinute = minute(*previous) == minute(date);
    model_->setChange(sameMinute ? ClockChange::second : ClockChange::tick);
    // The drift moves each new minute; it slides only on a minute change when motion is not
    // reduced.
    update(Transition::none, !sameMinute && !accessibility_.reduceMotion);
}

void ClockView::update(Transition transition, bool slideDrift)
{
    if (accessibility_.reduceMotion)
        transition = Transition::none;
    auto placed = placement();
    std::optional<ClockScene> undrifted;
    Point offset;
    if (placed && date_) {
        ClockFace face {placed->fitted, model_->palette(), model_->backdrop(), model_->prefersLight(), model_->chosenLight(), *date_,
            placed->faceScale, model_->glassFailed(), model_->settings().glass ? 0.0 : SystemGlass::systemAmount(), accessibility_, {}};
        if (auto drawn = face.scene()) {
            ClockColors colours = face.colors();
            // A colour change that leaves the colours equal is drawn without a transition.
            if (transition == Transition::colours && lastColours_ == colours)
                transition = Transition::none;
            lastColours_ = colours;
            Point origin = alignedOrigin(*size_, {drawn->frame.width, drawn->frame.height}, placed->fitted.position(),
                placed->faceScale, placed->referenceHeight, placed->screenScale);
            undrifted = drawn->moved(origin.x, origin.y);
            offset = drift(*date_, placed->faceScale);
        }
    }
    if (undrifted) {
        scene_ = undrifted->moved(offset.x, offset.y);
        // The glass and area are measured at the drift's target, not along the way.
        if (model_->settings().surface == ClockSettings::Surface::solid)
            model_->setGlass(std::nullopt);
        else
            model_->setGlass(scene_->glass);
        model_->setArea(scene_->area);
    } else {
        scene_.reset();
        clearReports();
    }
    if (transition == Transition::colours && !undrifted)
        transition = Transition::none;
    // The animator gets the offset apart from the scene so that it can slide the drift on its own.
    animator_.setTarget(undrifted, offset, model_->settings().opacity, transition, slideDrift, mainScheduler().now());
    if (redraw_)
        redraw_();
}

void ClockView::clearReports()
{
    // Solid surfaces, hidden clocks and missing scenes report no glass. Area is cleared only when
    // the clock is hidden or has no scene.
    if (!shows() || model_->settings().surface == ClockSettings::Surface::solid || !scene_)
        model_->setGlass(std::nullopt);
    if (!shows() || !scene_)
        model_->setArea(std::nullopt);
}

}  // namespace murel
