/*
 * Checks how each StageCommand is written as the JSON object posted to the stage page, which
 * commands are transient, and that an item play's id counts in equality but is not written. Both
 * sides are compared as nlohmann::json dumps. Its default objects keep keys sorted, so key order
 * in the expected text does not matter. Integer and floating numbers still differ, as with
 * "durationMs": 800 against "width": 120.0.
 */
#include "stage/StageCommand.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace murel {
namespace {

ClockGlass plainGlass()
{
    // The positional values reappear in the expected JSON as path, width, height, x, y, thickness,
    // refraction, frost, tint, opacity and morphMs, in that order.
    return ClockGlass("M0 0H10V10H0Z", 120, 40, 10.5, 20, 8, 0.5, 0.25, {0.5, 0.5, 1}, 0.75, 300, std::nullopt);
}

ClockGlass fullGlass()
{
    // Sets every optional field, each adding a key the plain glass lacks. It also switches curve
    // from smooth to easeInOut and refractsGrain to true.
    ClockGlass glass = plainGlass();
    glass.cornerRadius = 12;
    glass.moveMs = 450;
    glass.moveCurve = GlassCurve::easeInOut;
    glass.fadeMs = 250;
    glass.styleMs = 600;
    glass.curve = GlassCurve::easeInOut;
    glass.refractsGrain = true;
    return glass;
}

QualitySettings quality(std::int64_t maxFps, std::int64_t displayMaxFps)
{
    // The fields map, in order, to tier, maxFps, displayMaxFps, reducedMotion, speed and cursor in
    // the quality JSON.
    return QualitySettings {QualityTier::max, maxFps, displayMaxFps, true, 1.5, false};
}

// Settings numbers are JSON values: whole ones are written as integers.
JSONValue itemSettings() { return JSONValue::Object {{"speed", 2.0}, {"mode", "wave"}}; }

// Compares the written text, so a JSON integer and a JSON double with the same value differ.
void expectObject(const StageCommand& command, std::string_view expected)
{
    nlohmann::json object = command.jsonObject();
    // The command must produce a JSON object, not an array or a scalar.
    EXPECT_TRUE(object.is_object());
    // Parsing and dumping the expected text removes its spacing, leaving only keys, values and
    // number kinds to compare.
    EXPECT_EQ(object.dump(), nlohmann::json::parse(expected).dump());
}

TEST(StageCommand, JSONObjects)
{
    struct Case {
        const char* name;
        StageCommand command;
        std::string_view json;
    };
    // A transition of 0 is still written, and a whole settings number such as speed 2.0 is written
    // as 2. Quality writes the effective cap, so 90 on 144 Hz gives 30 and 120 with no display
    // rate gives 1. Freeze, hold and wake travel as pause or resume with extra keys. A negative
    // clock-area size is flipped by moving the origin, so x 100 with width -20 becomes x 80 with
    // width 20.
    const Case cases[] = {
        {"play with neither preset nor transition", StageCommand::play("sculpt-forms"),
            R"({"type": "play", "shaderId": "sculpt-forms"})"},
        {"play with a preset", StageCommand::play("sculpt-forms", "dusk"),
            R"({"type": "play", "shaderId": "sculpt-forms", "presetId": "dusk"})"},
        {"play with a transition of 0", StageCommand::play("sculpt-forms", std::nullopt, 0),
            R"({"type": "play", "shaderId": "sculpt-forms", "transition": {"durationMs": 0}})"},
        {"play with preset and transition", StageCommand::play("a", "b", 800),
            R"({"type": "play", "shaderId": "a", "presetId": "b", "transition": {"durationMs": 800}})"},
        {"playItem", StageCommand::playItem("void main(){}", itemSettings()),
            R"({"type": "play", "frag": "void main(){}", "settings": {"mode": "wave", "speed": 2}})"},
        {"playItem with transition and id", StageCommand::playItem("f", JSONValue::Object {}, 1200, "item-1"),
            R"({"type": "play", "frag": "f", "settings": {}, "transition": {"durationMs": 1200}})"},
        {"quality sends the effective cap", StageCommand::quality(quality(90, 144)),
            R"({"type": "quality", "tier": "max", "maxFps": 30, "displayMaxFps": 144, "reducedMotion": true,
                "speed": 1.5, "cursor": false})"},
        {"quality on a display without a rate", StageCommand::quality(quality(120, 0)),
            R"({"type": "quality", "tier": "max", "maxFps": 1, "displayMaxFps": 0, "reducedMotion": true,
                "speed": 1.5, "cursor": false})"},
        {"quality of the auto tier", StageCommand::quality(QualitySettings {QualityTier::auto_, 120, 120, false, 1, true}),
            R"({"type": "quality", "tier": "auto", "maxFps": 120, "displayMaxFps": 120, "reducedMotion": false,
                "speed": 1.0, "cursor": true})"},
        {"speed", StageCommand::speed(0.25), R"({"type": "speed", "speed": 0.25})"},
        {"pointer", StageCommand::pointer(10.5, 20), R"({"type": "pointer", "x": 10.5, "y": 20.0})"},
        {"pointer down", StageCommand::pointerDown(1, 2.5), R"({"type": "pointerdown", "x": 1.0, "y": 2.5})"},
        {"hidden glass", StageCommand::glass(std::nullopt, 400), R"({"type": "glass", "hide": true, "fadeMs": 400})"},
        {"glass with none of the optional values", StageCommand::glass(plainGlass(), 900),
            R"({"type": "glass", "path": "M0 0H10V10H0Z", "width": 120.0, "height": 40.0, "x": 10.5, "y": 20.0,
                "thickness": 8.0, "refraction": 0.5, "frost": 0.25, "tint": [0.5, 0.5, 1.0], "opacity": 0.75,
                "morphMs": 300.0, "curve": "smooth", "veil": [1.0, 1.0, 1.0], "scale": 1.0, "refractsGrain": false})"},
        {"glass with every optional value", StageCommand::glass(fullGlass(), 900),
            R"({"type": "glass", "path": "M0 0H10V10H0Z", "width": 120.0, "height": 40.0, "x": 10.5, "y": 20.0,
                "thickness": 8.0, "refraction": 0.5, "frost": 0.25, "tint": [0.5, 0.5, 1.0], "opacity": 0.75,
                "morphMs": 300.0, "curve": "easeInOut", "veil": [1.0, 1.0, 1.0], "scale": 1.0, "refractsGrain": true,
                "cornerRadius": 12.0, "moveMs": 450.0, "moveCurve": "easeInOut", "fadeMs": 250.0, "styleMs": 600.0})"},
        {"glass move", StageCommand::glassMove(10, 20.5, 4000, GlassCurve::easeInOut),
            R"({"type": "glassMove", "x": 10.0, "y": 20.5, "durationMs": 4000, "curve": "easeInOut"})"},
        {"no clock area", StageCommand::clockArea(std::nullopt), R"({"type": "clockArea", "hide": true})"},
        {"clock area", StageCommand::clockArea(Rect {100, 50, 300, 120.5}),
            R"({"type": "clockArea", "x": 100.0, "y": 50.0, "width": 300.0, "height": 120.5})"},
        {"clock area with a negative width", StageCommand::clockArea(Rect {100, 50, -20, 10}),
            R"({"type": "clockArea", "x": 80.0, "y": 50.0, "width": 20.0, "height": 10.0})"},
        {"clock area with a negative height", StageCommand::clockArea(Rect {0, 50, 5, -60}),
            R"({"type": "clockArea", "x": 0.0, "y": -10.0, "width": 5.0, "height": 60.0})"},
        {"probe", StageCommand::probe("f", itemSettings()),
            R"({"type": "probe", "frag": "f", "settings": {"mode": "wave", "speed": 2}})"},
        {"pause", StageCommand::pause(), R"({"type": "pause"})"},
        {"resume", StageCommand::resume(), R"({"type": "resume"})"},
        {"freeze", StageCommand::freeze(), R"({"type": "pause", "easeMs": 0, "lock": true})"},
        {"hold", StageCommand::hold(), R"({"type": "pause", "easeMs": 0})"},
        {"wake", StageCommand::wake(), R"({"type": "resume", "easeMs": 2500, "fadeMs": 1500})"},
        {"lock picture", StageCommand::prepareLockPicture(), R"({"type": "lockPicture"})"},
        {"pointer leave", StageCommand::pointerLeave(), R"({"type": "pointerleave"})"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        expectObject(testCase.command, testCase.json);
    }
}

TEST(StageCommand, GlassKeyCounts)
{
    // Sixteen keys for the plain glass; the five optional values add cornerRadius, moveMs,
    // moveCurve, fadeMs and styleMs, for twenty-one.
    EXPECT_EQ(StageCommand::glass(plainGlass(), 0).jsonObject().size(), 16u);
    EXPECT_EQ(StageCommand::glass(fullGlass(), 0).jsonObject().size(), 21u);
}

TEST(StageCommand, ItemIDIsNotWrittenButTellsCommandsApart)
{
    StageCommand anonymous = StageCommand::playItem("f", itemSettings(), 500);
    StageCommand identified = StageCommand::playItem("f", itemSettings(), 500, "item-1");
    // The id is absent from both objects, yet the commands compare unequal, so equality tells
    // plays of different items apart even when the page would receive the same thing.
    EXPECT_EQ(anonymous.jsonObject(), identified.jsonObject());
    EXPECT_NE(anonymous, identified);
}

TEST(StageCommand, WakeTimings)
{
    // These match the easeMs and fadeMs that wake writes.
    EXPECT_EQ(StageCommand::wakeEaseMs, 2500);
    EXPECT_EQ(StageCommand::wakeFadeMs, 1500);
}

TEST(StageCommand, Transient)
{
    struct Case {
        const char* name;
        StageCommand command;
        bool transient;
    };
    // Pointer input, glass moves, probes, the lock-picture request and pointer leave are
    // transient. Commands that set state, every pause and resume form included, are not.
    const Case cases[] = {
        {"play", StageCommand::play("a"), false},
        {"playItem", StageCommand::playItem("f", JSONValue::Object {}), false},
        {"quality", StageCommand::quality(QualitySettings {}), false},
        {"speed", StageCommand::speed(1), false},
        {"pointer", StageCommand::pointer(0, 0), true},
        {"pointerDown", StageCommand::pointerDown(0, 0), true},
        {"glass", StageCommand::glass(plainGlass(), 0), false},
        {"glassMove", StageCommand::glassMove(0, 0, 0, GlassCurve::smooth), true},
        {"clockArea", StageCommand::clockArea(std::nullopt), false},
        {"probe", StageCommand::probe("f", JSONValue::Object {}), true},
        {"pause", StageCommand::pause(), false},
        {"resume", StageCommand::resume(), false},
        {"freeze", StageCommand::freeze(), false},
        {"hold", StageCommand::hold(), false},
        {"wake", StageCommand::wake(), false},
        {"prepareLockPicture", StageCommand::prepareLockPicture(), true},
        {"pointerLeave", StageCommand::pointerLeave(), true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(testCase.command.isTransient(), testCase.transient);
    }
}

}  // namespace
}  // namespace murel
