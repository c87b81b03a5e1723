/*
 * Mirrors the model's glass and area into stage commands. The constructor sends the current values
 * at once. After that, trackGlass and trackArea each arm a one-shot watch on their signal. When a
 * watch fires, it posts a retrack to the main scheduler, and on that later turn the tracker arms
 * again and handles the value current then. handleGlass compares the new glass with sent_ to
 * choose a hide, a first showing, a plain move or a reshape, and times each by the kind of the
 * model's last change.
 */
#include "clock/ClockGlassLink.h"

#include "platform/Scheduler.h"

#include <cstdint>

namespace murel {

namespace {

std::int64_t whole(double milliseconds) { return static_cast<std::int64_t>(milliseconds); }

struct Timing {
    double duration;
    GlassCurve curve;
};

Timing timing(ClockChange change, double morphMs)
{
    // The negated test also catches NaN. A zero, negative or NaN morph time makes every kind of
    // change instant.
    if (!(morphMs > 0))
        return {0, GlassCurve::smooth};
    switch (change) {
    case ClockChange::choice: return {morphMs, GlassCurve::smooth};
    case ClockChange::live: return {0, GlassCurve::smooth};
    case ClockChange::tick: return {ClockGlassLink::tickMs, GlassCurve::easeInOut};
    case ClockChange::second: return {morphMs, GlassCurve::smooth};
    }
    // Reached only for a value outside the enum's cases.
    return {0, GlassCurve::smooth};
}

}  // namespace

ClockGlassLink::ClockGlassLink(std::shared_ptr<ClockModel> model, Send send) : model_(std::move(model)), send_(std::move(send))
{
    trackGlass();
    trackArea();
}

void ClockGlassLink::trackGlass()
{
    // The watch fires once, and its handler only posts the retrack. Several writes in one turn
    // therefore end in a single handleGlass that sees the latest value.
    glassTracking_ = trackNextChange({&model_->signal(ClockModel::Property::glass)}, liveness_.guarded([this] {
        mainScheduler().post(liveness_.guarded([this] {
            if (isActive_)
                trackGlass();
        }));
    }));
    handleGlass(model_->glass());
}

void ClockGlassLink::trackArea()
{
    // After cancel the area watch is not armed again, so handleArea is never reached.
    if (!isActive_)
        return;
    areaTracking_ = trackNextChange({&model_->signal(ClockModel::Property::area)},
        liveness_.guarded([this] { mainScheduler().post(liveness_.guarded([this] { trackArea(); })); }));
    handleArea(model_->area());
}

void ClockGlassLink::handleArea(const std::optional<Rect>& area)
{
    // An unchanged area is dropped, so a reread after a wake with no real change sends nothing.
    if (!isActive_ || area == sentArea_)
        return;
    sentArea_ = area;
    send_(StageCommand::clockArea(area));
}

void ClockGlassLink::handleGlass(const std::optional<ClockGlass>& glass)
{
    // A hide is sent only while something is showing. It fades over hideFadeMs when the last glass
    // morphed, and is instant otherwise. Resetting sent_ makes the next glass a first showing.
    if (!glass) {
        if (sent_ && !hidden_)
            send_(StageCommand::glass(std::nullopt, sent_->morphMs > 0 ? whole(hideFadeMs) : 0));
        hidden_ = true;
        sent_.reset();
        return;
    }
    const ClockGlass& g = *glass;
    double morph = g.morphMs;
    ClockChange change = model_->change();

    // There is nothing to morph or move from, so only the fade and style are timed: the morph time
    // for a choice, hideFadeMs otherwise, and none when morphing is off.
    if (!sent_ || hidden_) {
        ClockGlass first = g;
        first.morphMs = 0;
        first.moveMs = 0;
        first.fadeMs = morph > 0 ? (change == ClockChange::choice ? morph : hideFadeMs) : 0;
        first.styleMs = morph > 0 ? styleMs : 0;
        send_(StageCommand::glass(first, 0));
        sent_ = g;
        hidden_ = false;
        return;
    }

    Timing chosen = timing(change, morph);
    // The same shape differs at most in position, so it needs only a move. An identical glass
    // sends nothing.
    if (g.sameShape(*sent_)) {
        if (!(g == *sent_))
            send_(StageCommand::glassMove(g.x, g.y, whole(chosen.duration), chosen.curve));
        sent_ = g;
        return;
    }

    // Example: a tick with a morph of 500 ms moves the glass over 4000 ms with ease-in-out. Glyph
    // glass, which has no corner radius, still morphs its digits over 500 ms on the smooth curve.
    ClockGlass reshaped = g;
    reshaped.morphMs = whole(chosen.duration);
    reshaped.curve = chosen.curve;
    reshaped.moveMs = whole(chosen.duration);
    reshaped.moveCurve = chosen.curve;
    reshaped.styleMs = morph > 0 ? styleMs : 0;
    // Glyph glass changes its digits at their own pace while the minute's drift slides it.
    if (!g.cornerRadius && change == ClockChange::tick && morph > 0) {
        reshaped.morphMs = morph;
        reshaped.curve = GlassCurve::smooth;
    }
    send_(StageCommand::glass(reshaped, 0));
    sent_ = g;
}

}  // namespace murel
