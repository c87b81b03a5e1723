#pragma once

#include "support/JSONValue.h"
#include "stage/ClockGlass.h"
#include "stage/GlassCurve.h"
#include "stage/QualitySettings.h"
#include "support/Geometry.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace murel {

class Library;
class LookGuard;

// One command to the stage page. A plain value: compared case and payload alike.
class StageCommand {
public:
    struct Play {
        std::string shaderID;
        std::optional<std::string> presetID;
        std::optional<std::int64_t> transitionMs;
        bool operator==(const Play&) const = default;
    };
    struct PlayItem {
        std::string frag;
        JSONValue settings;
        std::optional<std::int64_t> transitionMs;
        std::optional<std::string> itemID;
        bool operator==(const PlayItem&) const = default;
    };
    struct Quality {
        QualitySettings settings;
        bool operator==(const Quality&) const = default;
    };
    struct Speed {
        double speed;
        bool operator==(const Speed&) const = default;
    };
    struct Pointer {
        double x;
        double y;
        bool operator==(const Pointer&) const = default;
    };
    struct PointerDown {
        double x;
        double y;
        bool operator==(const PointerDown&) const = default;
    };
    // Without a glass the command hides it.
    struct Glass {
        std::optional<ClockGlass> glass;
        std::int64_t fadeMs;
        bool operator==(const Glass&) const = default;
    };
    struct GlassMove {
        double x;
        double y;
        std::int64_t durationMs;
        GlassCurve curve;
        bool operator==(const GlassMove&) const = default;
    };
    // Without a rectangle there is no clock area.
    struct ClockArea {
        std::optional<Rect> rect;
        bool operator==(const ClockArea&) const = default;
    };
    struct Probe {
        std::string frag;
        JSONValue settings;
        bool operator==(const Probe&) const = default;
    };
    struct Pause {
        bool operator==(const Pause&) const = default;
    };
    struct Resume {
        bool operator==(const Resume&) const = default;
    };
    struct Freeze {
        bool operator==(const Freeze&) const = default;
    };
    struct Hold {
        bool operator==(const Hold&) const = default;
    };
    struct Wake {
        bool operator==(const Wake&) const = default;
    };
    struct PrepareLockPicture {
        bool operator==(const PrepareLockPicture&) const = default;
    };
    struct PointerLeave {
        bool operator==(const PointerLeave&) const = default;
    };

    using Payload = std::variant<Play, PlayItem, Quality, Speed, Pointer, PointerDown, Glass, GlassMove, ClockArea,
        Probe, Pause, Resume, Freeze, Hold, Wake, PrepareLockPicture, PointerLeave>;

    // The easing and fade of a wake, as its JSON carries them.
    static constexpr std::int64_t wakeEaseMs = 2500;
    static constexpr std::int64_t wakeFadeMs = 1500;

    static StageCommand play(std::string shaderID, std::optional<std::string> presetID = std::nullopt,
        std::optional<std::int64_t> transitionMs = std::nullopt);
    static StageCommand playItem(std::string frag, JSONValue settings,
        std::optional<std::int64_t> transitionMs = std::nullopt, std::optional<std::string> itemID = std::nullopt);
    static StageCommand quality(QualitySettings settings);
    static StageCommand speed(double speed);
    static StageCommand pointer(double x, double y);
    static StageCommand pointerDown(double x, double y);
    static StageCommand glass(std::optional<ClockGlass> glass, std::int64_t fadeMs);
    static StageCommand glassMove(double x, double y, std::int64_t durationMs, GlassCurve curve);
    static StageCommand clockArea(std::optional<Rect> rect);
    static StageCommand probe(std::string frag, JSONValue settings);
    static StageCommand pause();
    static StageCommand resume();
    static StageCommand freeze();
    static StageCommand hold();
    static StageCommand wake();
    static StageCommand prepareLockPicture();
    static StageCommand pointerLeave();

    // Turns a selection string into the play command, resolving imported items in the
    // library and putting the fallback shader in place of an item the guard has quarantined.
    static StageCommand play(std::string_view selection, const Library& library, LookGuard* lookGuard,
        std::optional<std::int64_t> transitionMs);

    explicit StageCommand(Payload payload) : payload_(std::move(payload)) {}

    const Payload& payload() const { return payload_; }
    template<class P>
    bool is() const { return std::holds_alternative<P>(payload_); }
    template<class P>
    const P* as() const { return std::get_if<P>(&payload_); }
    template<class P>
    P* as() { return std::get_if<P>(&payload_); }

    // Commands that are worthless once late: dropped rather than queued before the page is ready.
    bool isTransient() const;

    // The object posted to the page, without the play number "seq" the controller adds.
    // Integers stay JSON integers and doubles JSON numbers.
    nlohmann::json jsonObject() const;

    bool operator==(const StageCommand&) const = default;

private:
    Payload payload_;
};

}  // namespace murel
