/*
 * Converts items to and from their JSON form and derives two facts from an item: a content digest
 * and whether it wants the pointer. fromJSON checks every required key and type first, and only
 * then moves the texts and settings out, so a rejected value is left as it was. toJSON writes the
 * same keys back and leaves out baseId and thumbnail when they are absent. isInteractive looks at
 * the settings first and falls back to a case-insensitive ICU search of the source.
 */
#include "content/MurelItem.h"

#include "support/Sha256.h"

#include <memory>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace murel {

namespace {

const std::string* requiredString(const JSONValue& object, std::string_view key)
{
    // A missing key and a non-string value both give null, so callers treat them alike.
    const JSONValue* member = object.member(key);
    return member ? member->stringValue() : nullptr;
}

// A key that may be missing or null; false when it holds anything but a string.
bool readOptionalString(const JSONValue& object, std::string_view key, std::optional<std::string>& into)
{
    const JSONValue* member = object.member(key);
    if (!member || member->isNull()) {
        into.reset();
        return true;
    }
    const std::string* text = member->stringValue();
    if (!text)
        return false;
    into = *text;
    return true;
}

// The pointer-interest marker in a source comment. ICU matches case-insensitively over the
// whole of Unicode and without recursion, so a long source cannot exhaust the stack.
const icu::RegexPattern* mouseMarkerPattern()
{
    // The pattern is compiled once, on first use. If compiling fails it stays null, and then no
    // source asks for the mouse. Example: "// @Mouse true" and "//@mouse 1" match, but "// @mouse
    // off" does not.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8("//[ \\t]*@mouse[ \\t]+(on|an|true|1)"), UREGEX_CASE_INSENSITIVE, status));
        return U_SUCCESS(status) ? std::move(compiled) : nullptr;
    }();
    return pattern.get();
}

bool sourceAsksForMouse(const std::string& frag)
{
    const icu::RegexPattern* pattern = mouseMarkerPattern();
    if (!pattern)
        return false;
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(frag);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(source, status));
    if (U_FAILURE(status) || !matcher)
        return false;
    // find searches the whole source, so the marker may sit on any line, even after code.
    bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

}  // namespace

std::optional<MurelItem> MurelItem::fromJSON(const JSONValue& json)
{
    // The const overload copies the whole value, so the moving overload does all the work.
    JSONValue copy = json;
    return fromJSON(std::move(copy));
}

std::optional<MurelItem> MurelItem::fromJSON(JSONValue&& json)
{
    JSONValue::Object* object = json.objectValue();
    if (!object)
        return std::nullopt;
    // Members are moved out only once every check has passed, so nothing is copied.
    auto take = [object](std::string_view key) -> JSONValue* {
        auto found = object->find(key);
        return found == object->end() ? nullptr : &found->second;
    };
    MurelItem item;

    // Only an integer "v" is accepted here; its value is compared later by
    // MurelItemCodec::validate.
    const JSONValue* version = take("v");
    if (!version)
        return std::nullopt;
    auto v = version->integerValue();
    if (!v)
        return std::nullopt;
    item.v = *v;

    const std::string* id = requiredString(json, "id");
    const std::string* name = requiredString(json, "name");
    JSONValue* shader = take("shader");
    if (!id || !name || !shader || !shader->objectValue())
        return std::nullopt;
    const std::string* shaderName = requiredString(*shader, "name");
    const std::string* frag = requiredString(*shader, "frag");
    if (!shaderName || !frag || !readOptionalString(*shader, "baseId", item.shader.baseId))
        return std::nullopt;
    JSONValue* settings = take("settings");
    JSONValue* thumbnail = take("thumbnail");
    // Settings may be of any JSON type here. A thumbnail may be missing, null or a string.
    if (!settings || (thumbnail && !thumbnail->isNull() && !thumbnail->stringValue()))
        return std::nullopt;

    // Each of these lookups is known to succeed, because the checks above found the same keys
    // holding strings.
    item.id = std::move(*take("id")->stringValue());
    item.name = std::move(*take("name")->stringValue());
    item.shader.name = std::move(*shader->objectValue()->find("name")->second.stringValue());
    item.shader.frag = std::move(*shader->objectValue()->find("frag")->second.stringValue());
    item.settings = std::move(*settings);
    if (thumbnail && !thumbnail->isNull())
        item.thumbnail = std::move(*thumbnail->stringValue());
    return item;
}

JSONValue MurelItem::toJSON() const
{
    JSONValue::Object shaderObject {{"name", shader.name}, {"frag", shader.frag}};
    if (shader.baseId)
        shaderObject.emplace("baseId", *shader.baseId);
    JSONValue::Object object {
        {"v", v},
        {"id", id},
        {"name", name},
        {"shader", std::move(shaderObject)},
        {"settings", settings},
    };
    if (thumbnail)
        object.emplace("thumbnail", *thumbnail);
    return object;
}

std::string MurelItem::contentHash() const
{
    std::string bytes = shader.frag;
    // The NUL byte keeps source "ab" with settings "c" apart from source "a" with settings "bc".
    bytes.push_back('\0');
    // Settings that cannot be written (a non-finite number) add nothing after the separator.
    if (auto text = settings.serialized())
        bytes += *text;
    return Sha256::hexDigest(bytes);
}

bool MurelItem::isInteractive() const
{
    // A "mouse" setting counts only when it is the boolean true. An "interaction" mode counts when
    // it is any string but "none", so a missing or non-string mode does not.
    if (const JSONValue* mouse = settings.member("mouse")) {
        if (const bool* flag = mouse->boolValue(); flag && *flag)
            return true;
    }
    if (const JSONValue* interaction = settings.member("interaction")) {
        if (const JSONValue* mode = interaction->member("mode")) {
            if (const std::string* text = mode->stringValue(); text && *text != "none")
                return true;
        }
    }
    return sourceAsksForMouse(shader.frag);
}

}  // namespace murel
