/*
 * Turns a message body from the stage page into a StageEvent, or into nothing when a required
 * member is missing, mistyped or out of range. from picks a parser by the string "type"; ready and
 * glassReady carry no fields, and each other kind reads named members through bounded checks. Text
 * limits count user-perceived characters, and only when the byte length could exceed them. The
 * palette and the error message are shortened to kept sizes rather than refused. The factory
 * functions at the end only wrap their payloads.
 */
#include "stage/StageEvent.h"

#include "support/Ascii.h"
#include "support/Base64.h"
#include "support/Unicode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace murel {

namespace {

constexpr double maximumFps = 1000;
constexpr double maximumRenderScale = 8;
constexpr size_t maximumPaletteLength = 256;
// A palette of up to 256 colours is accepted, but only its first 16 are kept.
constexpr size_t keptPaletteColors = 16;
constexpr size_t maximumColorLength = 64;
// A "#" followed by six hex digits.
constexpr size_t backdropColorLength = 7;
// Bounds the whole data URL string in bytes, checked before any decoding.
constexpr size_t maximumLockPictureBytes = 268'435'456;
constexpr std::string_view lockPicturePrefix = "data:image/png;base64,";
constexpr size_t maximumErrorCodeLength = 64;
constexpr size_t maximumErrorMessageLength = 2000;
constexpr double maximumProbeMs = 60'000;
// The only failure words a probe may give as its reason.
constexpr std::array<StageFailure, 3> probeReasons = {StageFailure::compile, StageFailure::slow, StageFailure::webgl};

using Parsed = std::optional<StageEvent>;

// A finite number from lowest to highest inclusive; booleans are not numbers.
std::optional<double> boundedNumber(const JSONValue* value, double lowest, double highest)
{
    if (!value || !value->numberValue())
        return std::nullopt;
    double number = *value->numberValue();
    // Bounds are inclusive: an fps of 1000 passes, 1000.5 is refused, and NaN or infinity never
    // passes.
    if (!std::isfinite(number) || number < lowest || number > highest)
        return std::nullopt;
    return number;
}

// Counts user-perceived characters only when the bytes could exceed the limit.
bool atMostCharacters(std::string_view text, size_t limit)
{
    // Every character takes at least one byte, so a byte size within the limit settles it. For
    // example, 25 four-byte emoji are 100 bytes but count 25, which passes a limit of 64.
    return text.size() <= limit || Unicode::graphemeCount(text) <= limit;
}

bool isCodeCharacter(char character)
{
    return Ascii::isLetter(character) || Ascii::isDigit(character) || character == '-';
}

Parsed parseStats(const JSONValue& body)
{
    auto fps = boundedNumber(body.member("fps"), 0, maximumFps);
    auto maxFps = boundedNumber(body.member("maxFps"), 0, maximumFps);
    auto renderScale = boundedNumber(body.member("renderScale"), 0, maximumRenderScale);
    // All three members are required; any one missing drops the event.
    if (!fps || !maxFps || !renderScale)
        return std::nullopt;
    // maxFps is truncated toward zero, so 59.9 becomes 59.
    return StageEvent::stats(*fps, static_cast<std::int64_t>(std::trunc(*maxFps)), *renderScale);
}

Parsed parsePalette(const JSONValue& body)
{
    const JSONValue* colors = body.member("colors");
    const JSONValue::Array* list = colors ? colors->arrayValue() : nullptr;
    // More than 256 elements are refused outright rather than cut.
    if (!list || list->size() > maximumPaletteLength)
        return std::nullopt;
    // Every element is checked, also those past the ones kept.
    for (const JSONValue& element : *list) {
        const std::string* text = element.stringValue();
        if (!text || !atMostCharacters(*text, maximumColorLength))
            return std::nullopt;
    }
    std::vector<std::string> kept;
    for (size_t index = 0; index < list->size() && index < keptPaletteColors; ++index)
        kept.push_back(*(*list)[index].stringValue());
    return StageEvent::palette(std::move(kept));
}

Parsed parseBackdrop(const JSONValue& body)
{
    const JSONValue* color = body.member("color");
    const std::string* text = color ? color->stringValue() : nullptr;
    if (!text)
        return std::nullopt;
    // Six digits alone parse as a colour too; the page must send the "#".
    auto rgb = RGB::fromHex(*text);
    // "ff8800" counts 6 and is refused; "#ff8800" counts 7 and passes.
    if (!rgb || Unicode::graphemeCount(*text) != backdropColorLength)
        return std::nullopt;
    return StageEvent::backdrop(*rgb);
}

Parsed parseLockPicture(const JSONValue& body)
{
    const JSONValue* data = body.member("data");
    const std::string* text = data ? data->stringValue() : nullptr;
    // The size check comes first, so an oversized string is never decoded.
    if (!text || text->size() > maximumLockPictureBytes || !text->starts_with(lockPicturePrefix))
        return std::nullopt;
    auto png = Base64::decode(std::string_view(*text).substr(lockPicturePrefix.size()));
    // Bad base64, or base64 that decodes to zero bytes, drops the event.
    if (!png || png->empty())
        return std::nullopt;
    return StageEvent::lockPicture(std::move(*png));
}

Parsed parseError(const JSONValue& body)
{
    const JSONValue* codeValue = body.member("code");
    const std::string* code = codeValue ? codeValue->stringValue() : nullptr;
    // Each allowed character is a single ASCII byte, so bytes count characters here, and a
    // CR LF pair fails as its bytes do.
    if (!code || code->size() > maximumErrorCodeLength)
        return std::nullopt;
    // "gl-lost2" passes, while "gl_lost" is refused for its underscore; an empty code passes both
    // checks.
    for (char character : *code)
        if (!isCodeCharacter(character))
            return std::nullopt;
    const JSONValue* messageValue = body.member("message");
    const std::string* message = messageValue ? messageValue->stringValue() : nullptr;
    // A missing or non-string message becomes empty without dropping the event; a longer one is
    // cut to its first 2000 characters.
    std::string kept = message ? Unicode::graphemePrefix(*message, maximumErrorMessageLength) : std::string();
    return StageEvent::error(*code, std::move(kept));
}

Parsed parseProbe(const JSONValue& body)
{
    const JSONValue* okValue = body.member("ok");
    const bool* ok = okValue ? okValue->boolValue() : nullptr;
    auto ms = boundedNumber(body.member("ms"), 0, maximumProbeMs);
    // Only ok and ms are required, with ms from 0 to 60000.
    if (!ok || !ms)
        return std::nullopt;

    // The optional keys are checked whenever present: a wrong value drops the whole event.
    std::optional<double> budgetMs;
    if (const JSONValue* value = body.member("budgetMs")) {
        budgetMs = boundedNumber(value, 0, maximumProbeMs);
        if (!budgetMs)
            return std::nullopt;
    }
    std::optional<StageFailure> reason;
    if (const JSONValue* value = body.member("reason")) {
        const std::string* word = value->stringValue();
        // An unknown word fails fromRaw and drops the event.
        reason = word ? fromRaw<StageFailure>(*word) : std::nullopt;
        // A known failure outside probeReasons, such as lost, is refused here as well.
        if (!reason || std::find(probeReasons.begin(), probeReasons.end(), *reason) == probeReasons.end())
            return std::nullopt;
    }
    std::optional<bool> reference;
    if (const JSONValue* value = body.member("reference")) {
        // A reference that is present but not a boolean drops the event.
        if (!value->boolValue())
            return std::nullopt;
        reference = *value->boolValue();
    }
    return StageEvent::probe(*ok, *ms, budgetMs, reference, reason);
}

}  // namespace

std::optional<StageEvent> StageEvent::from(const JSONValue& body)
{
    const JSONValue* typeValue = body.member("type");
    const std::string* type = typeValue ? typeValue->stringValue() : nullptr;
    if (!type)
        return std::nullopt;
    // Types are matched exactly; an unknown type gives no event, and the handler then ignores the
    // message.
    if (*type == "ready")
        return ready();
    if (*type == "glassReady")
        return glassReady();
    if (*type == "stats")
        return parseStats(body);
    if (*type == "palette")
        return parsePalette(body);
    if (*type == "backdrop")
        return parseBackdrop(body);
    if (*type == "lockPicture")
        return parseLockPicture(body);
    if (*type == "error")
        return parseError(body);
    if (*type == "probe")
        return parseProbe(body);
    return std::nullopt;
}

StageEvent StageEvent::stats(double fps, std::int64_t maxFps, double renderScale)
{
    return StageEvent(Stats {fps, maxFps, renderScale});
}

StageEvent StageEvent::palette(std::vector<std::string> colors) { return StageEvent(Palette {std::move(colors)}); }
StageEvent StageEvent::lockPicture(Bytes png) { return StageEvent(LockPicture {std::move(png)}); }
StageEvent StageEvent::backdrop(RGB color) { return StageEvent(Backdrop {color}); }

StageEvent StageEvent::error(std::string code, std::string message)
{
    return StageEvent(Error {std::move(code), std::move(message)});
}

StageEvent StageEvent::probe(bool ok, double ms, std::optional<double> budgetMs, std::optional<bool> reference, std::optional<StageFailure> reason)
{
    return StageEvent(Probe {ok, ms, budgetMs, reference, reason});
}

StageEvent StageEvent::ready() { return StageEvent(Ready {}); }
StageEvent StageEvent::glassReady() { return StageEvent(GlassReady {}); }

}  // namespace murel
