// Reading any text, and writing back what was read: the same value comes back, and writing it
// again gives the same text. Long texts, read by a shortcut, read as short ones do.
#include "FuzzInput.h"
#include "support/JSONValue.h"

#include <algorithm>
#include <nlohmann/json.hpp>

using namespace murel;

namespace {

// Each '~' made a run long enough for the reader's long-text shortcut. No text holds such a
// run before widening, so distinct keys stay distinct.
constexpr std::size_t widening = 4096;

std::string widenedText(std::string_view text)
{
    std::string wide;
    for (char character : text) {
        if (character == '~')
            wide.append(widening, '~');
        else
            wide.push_back(character);
    }
    return wide;
}

JSONValue widenedValue(const JSONValue& value)
{
    if (const std::string* text = value.stringValue())
        return widenedText(*text);
    if (const auto* array = value.arrayValue()) {
        JSONValue::Array copy;
        for (const JSONValue& element : *array)
            copy.push_back(widenedValue(element));
        return copy;
    }
    if (const auto* object = value.objectValue()) {
        JSONValue::Object copy;
        for (const auto& [key, element] : *object)
            copy.emplace(widenedText(key), widenedValue(element));
        return copy;
    }
    return value;
}

void checkWidened(std::string_view text, const std::optional<JSONValue>& value)
{
    const auto tildes = std::count(text.begin(), text.end(), '~');
    if (tildes == 0 || tildes > 4)
        return;
    auto wide = JSONValue::parse(widenedText(text));
    if (wide.has_value() != value.has_value())
        fuzz::broken("a long text changed whether the document reads");
    if (wide && !(*wide == widenedValue(*value)))
        fuzz::broken("a long text read as another value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto value = JSONValue::parse(fuzz::textOf(data, size));
    checkWidened(fuzz::textOf(data, size), value);
    if (!value)
        return 0;
    // Whatever was read is finite and valid UTF-8, so it can always be written.
    auto written = value->serialized();
    if (!written)
        fuzz::broken("a value read could not be written");
    auto reread = JSONValue::parse(*written);
    if (!reread || !(*reread == *value))
        fuzz::broken("the written text reads as another value");
    if (reread->serialized() != written)
        fuzz::broken("writing is not stable");
    auto converted = JSONValue::fromJSON(value->toJSON());
    if (!converted || !(*converted == *value))
        fuzz::broken("the nlohmann conversion changed the value");
    return 0;
}
