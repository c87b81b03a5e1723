#pragma once

#include "stage/StageFailure.h"
#include "support/RGB.h"
#include "support/JSONValue.h"
#include "support/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace murel {

// One report of the stage page, parsed from an untrusted message body.
class StageEvent {
public:
    struct Stats {
        double fps;
        std::int64_t maxFps;
        double renderScale;
        bool operator==(const Stats&) const = default;
    };
    // Colour texts as the page writes them.
    struct Palette {
        std::vector<std::string> colors;
        bool operator==(const Palette&) const = default;
    };
    struct LockPicture {
        Bytes png;
        bool operator==(const LockPicture&) const = default;
    };
    struct Backdrop {
        RGB color;
        bool operator==(const Backdrop&) const = default;
    };
    struct Error {
        // The page's word as it wrote it: the log shows words this side does not know too.
        std::string code;
        std::string message;
        StageFailure failure() const { return fromRaw<StageFailure>(code).value_or(StageFailure::other); }
        bool operator==(const Error&) const = default;
    };
    struct Probe {
        bool ok;
        double ms;
        std::optional<double> budgetMs;
        std::optional<bool> reference;
        // Only compile, slow or webgl.
        std::optional<StageFailure> reason;
        bool operator==(const Probe&) const = default;
    };
    struct Ready {
        bool operator==(const Ready&) const = default;
    };
    struct GlassReady {
        bool operator==(const GlassReady&) const = default;
    };

    using Payload = std::variant<Stats, Palette, LockPicture, Backdrop, Error, Probe, Ready, GlassReady>;

    // The event a message body describes, or none when any key misses its type or bounds.
    // The body is dropped whole: no partial event, no log line.
    static std::optional<StageEvent> from(const JSONValue& body);

    static StageEvent stats(double fps, std::int64_t maxFps, double renderScale);
    static StageEvent palette(std::vector<std::string> colors);
    static StageEvent lockPicture(Bytes png);
    static StageEvent backdrop(RGB color);
    static StageEvent error(std::string code, std::string message);
    static StageEvent probe(bool ok, double ms, std::optional<double> budgetMs = std::nullopt,
        std::optional<bool> reference = std::nullopt, std::optional<StageFailure> reason = std::nullopt);
    static StageEvent ready();
    static StageEvent glassReady();

    explicit StageEvent(Payload payload) : payload_(std::move(payload)) {}

    const Payload& payload() const { return payload_; }
    template<class P>
    bool is() const { return std::holds_alternative<P>(payload_); }
    template<class P>
    const P* as() const { return std::get_if<P>(&payload_); }

    bool operator==(const StageEvent&) const = default;

private:
    Payload payload_;
};

}  // namespace murel
