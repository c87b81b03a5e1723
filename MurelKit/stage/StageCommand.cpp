/*
 * Builds StageCommand values and turns each into the JSON object the stage page receives. Each
 * factory wraps one payload struct, and isTransient marks the kinds that lose their meaning when
 * late. jsonObject visits the payload with one lambda per alternative, tags each object with a
 * "type" word, adds its fields and leaves out optional fields that are absent. Several payloads
 * share a type word: Play and PlayItem both post "play"; Pause, Freeze and Hold all post "pause",
 * each with different extras.
 */
#include "stage/StageCommand.h"

#include <nlohmann/json.hpp>

namespace murel {

namespace {

// Merges the lambdas into one visitor for std::visit; the deduction guide lets Overloaded {...} be
// written without template arguments.
template<class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template<class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

// Every posted object starts from this, e.g. typed("pause") gives {"type":"pause"}.
nlohmann::json typed(std::string_view type) { return nlohmann::json {{"type", type}}; }

nlohmann::json transition(std::int64_t durationMs) { return nlohmann::json {{"durationMs", durationMs}}; }

// Every fixed field of a shown glass is written; the five optional ones are written only when set,
// so an absent one never appears as null.
nlohmann::json glassObject(const ClockGlass& glass)
{
    nlohmann::json object = typed("glass");
    object["path"] = glass.path;
    object["width"] = glass.width;
    object["height"] = glass.height;
    object["x"] = glass.x;
    object["y"] = glass.y;
    object["thickness"] = glass.thickness;
    object["refraction"] = glass.refraction;
    object["frost"] = glass.frost;
    object["tint"] = glass.tint;
    object["opacity"] = glass.opacity;
    object["morphMs"] = glass.morphMs;
    // Curves are posted as their raw word, not as their enum number.
    object["curve"] = rawValue(glass.curve);
    object["veil"] = glass.veil;
    object["scale"] = glass.scale;
    object["refractsGrain"] = glass.refractsGrain;
    if (glass.cornerRadius)
        object["cornerRadius"] = *glass.cornerRadius;
    if (glass.moveMs)
        object["moveMs"] = *glass.moveMs;
    if (glass.moveCurve)
        object["moveCurve"] = rawValue(*glass.moveCurve);
    if (glass.fadeMs)
        object["fadeMs"] = *glass.fadeMs;
    if (glass.styleMs)
        object["styleMs"] = *glass.styleMs;
    return object;
}

}  // namespace

StageCommand StageCommand::play(std::string shaderID, std::optional<std::string> presetID, std::optional<std::int64_t> transitionMs)
{
    return StageCommand(Play {std::move(shaderID), std::move(presetID), transitionMs});
}

StageCommand StageCommand::playItem(std::string frag, JSONValue settings, std::optional<std::int64_t> transitionMs, std::optional<std::string> itemID)
{
    return StageCommand(PlayItem {std::move(frag), std::move(settings), transitionMs, std::move(itemID)});
}

StageCommand StageCommand::quality(QualitySettings settings) { return StageCommand(Quality {settings}); }
StageCommand StageCommand::speed(double speed) { return StageCommand(Speed {speed}); }
StageCommand StageCommand::pointer(double x, double y) { return StageCommand(Pointer {x, y}); }
StageCommand StageCommand::pointerDown(double x, double y) { return StageCommand(PointerDown {x, y}); }

StageCommand StageCommand::glass(std::optional<ClockGlass> glass, std::int64_t fadeMs)
{
    return StageCommand(Glass {std::move(glass), fadeMs});
}

StageCommand StageCommand::glassMove(double x, double y, std::int64_t durationMs, GlassCurve curve)
{
    return StageCommand(GlassMove {x, y, durationMs, curve});
}

StageCommand StageCommand::clockArea(std::optional<Rect> rect) { return StageCommand(ClockArea {rect}); }

StageCommand StageCommand::probe(std::string frag, JSONValue settings)
{
    return StageCommand(Probe {std::move(frag), std::move(settings)});
}

StageCommand StageCommand::pause() { return StageCommand(Pause {}); }
StageCommand StageCommand::resume() { return StageCommand(Resume {}); }
StageCommand StageCommand::freeze() { return StageCommand(Freeze {}); }
StageCommand StageCommand::hold() { return StageCommand(Hold {}); }
StageCommand StageCommand::wake() { return StageCommand(Wake {}); }
StageCommand StageCommand::prepareLockPicture() { return StageCommand(PrepareLockPicture {}); }
StageCommand StageCommand::pointerLeave() { return StageCommand(PointerLeave {}); }

// Pointer moves, presses and leaves, glass moves, probes and lock pictures are transient; plays,
// quality, glass, clock area and the pause and resume kinds are not.
bool StageCommand::isTransient() const
{
    return is<Pointer>() || is<PointerDown>() || is<GlassMove>() || is<Probe>() || is<PrepareLockPicture>()
        || is<PointerLeave>();
}

nlohmann::json StageCommand::jsonObject() const
{
    // std::visit needs every lambda to return the same type, so each one, including both branches
    // of the Glass lambda, returns nlohmann::json.
    return std::visit(Overloaded {
        [](const Play& play) {
            nlohmann::json object = typed("play");
            object["shaderId"] = play.shaderID;
            if (play.presetID)
                object["presetId"] = *play.presetID;
            // The transition is a nested object, e.g. 800 gives "transition":{"durationMs":800}.
            if (play.transitionMs)
                object["transition"] = transition(*play.transitionMs);
            return object;
        },
        [](const PlayItem& play) {
            // The item id stays native: it only ties the play to the crash guard.
            nlohmann::json object = typed("play");
            object["frag"] = play.frag;
            // An item play sends its shader source and settings in place of a shaderId, and never
            // a preset.
            object["settings"] = play.settings.toJSON();
            if (play.transitionMs)
                object["transition"] = transition(*play.transitionMs);
            return object;
        },
        [](const Quality& quality) {
            const QualitySettings& settings = quality.settings;
            nlohmann::json object = typed("quality");
            object["tier"] = rawValue(settings.tier);
            // maxFps is the effective cap, not the stored choice: 120 on a display maximum of 60
            // posts 60, while displayMaxFps is posted as stored.
            object["maxFps"] = settings.effectiveMaxFps();
            object["displayMaxFps"] = settings.displayMaxFps;
            object["reducedMotion"] = settings.reducedMotion;
            object["speed"] = settings.speed;
            // cursorEffects is posted under the key "cursor".
            object["cursor"] = settings.cursorEffects;
            return object;
        },
        [](const Speed& speed) {
            nlohmann::json object = typed("speed");
            object["speed"] = speed.speed;
            return object;
        },
        [](const Pointer& pointer) {
            nlohmann::json object = typed("pointer");
            object["x"] = pointer.x;
            object["y"] = pointer.y;
            return object;
        },
        [](const PointerDown& pointer) {
            nlohmann::json object = typed("pointerdown");
            object["x"] = pointer.x;
            object["y"] = pointer.y;
            return object;
        },
        [](const Glass& glass) {
            // A present glass posts its full description and leaves out fadeMs; only the hide form
            // carries fadeMs.
            if (glass.glass)
                return glassObject(*glass.glass);
            nlohmann::json object = typed("glass");
            object["hide"] = true;
            object["fadeMs"] = glass.fadeMs;
            return object;
        },
        [](const GlassMove& move) {
            nlohmann::json object = typed("glassMove");
            object["x"] = move.x;
            object["y"] = move.y;
            object["durationMs"] = move.durationMs;
            object["curve"] = rawValue(move.curve);
            return object;
        },
        [](const ClockArea& area) {
            nlohmann::json object = typed("clockArea");
            if (!area.rect) {
                object["hide"] = true;
                return object;
            }
            Rect rect = area.rect->standardized();
            object["x"] = rect.x;
            object["y"] = rect.y;
            object["width"] = rect.width;
            object["height"] = rect.height;
            return object;
        },
        [](const Probe& probe) {
            nlohmann::json object = typed("probe");
            object["frag"] = probe.frag;
            object["settings"] = probe.settings.toJSON();
            return object;
        },
        [](const Pause&) { return typed("pause"); },
        [](const Resume&) { return typed("resume"); },
        [](const Freeze&) {
            // Freeze is a pause with no easing that also sets lock; Hold below is the same pause
            // without lock.
            nlohmann::json object = typed("pause");
            object["easeMs"] = std::int64_t {0};
            object["lock"] = true;
            return object;
        },
        [](const Hold&) {
            nlohmann::json object = typed("pause");
            object["easeMs"] = std::int64_t {0};
            return object;
        },
        [](const Wake&) {
            nlohmann::json object = typed("resume");
            // Wake resumes with the fixed easing and fade from the header, 2500 ms and 1500 ms.
            object["easeMs"] = wakeEaseMs;
            object["fadeMs"] = wakeFadeMs;
            return object;
        },
        [](const PrepareLockPicture&) { return typed("lockPicture"); },
        [](const PointerLeave&) { return typed("pointerleave"); },
    }, payload_);
}

}  // namespace murel
