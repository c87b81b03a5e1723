#include "support/SettingsJSON.h"

#include "support/DecodingError.h"
#include "support/JSONValue.h"
#include "support/Numbers.h"

#include <limits>

namespace murel::SettingsJSON {

bool isObject(const nlohmann::json& json) { return json.is_object(); }

const nlohmann::json* member(const nlohmann::json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<bool> boolean(const nlohmann::json& object, std::string_view key)
{
    const nlohmann::json* value = member(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<double> number(const nlohmann::json& object, std::string_view key)
{
    const nlohmann::json* value = member(object, key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::optional<std::string> string(const nlohmann::json& object, std::string_view key)
{
    const nlohmann::json* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::int64_t> integer(const nlohmann::json& object, std::string_view key)
{
    const nlohmann::json* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned()) {
        auto unsignedValue = value->get<std::uint64_t>();
        if (unsignedValue > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(unsignedValue);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_number_float())
        return Numbers::exactInt64(value->get<double>());
    return std::nullopt;
}

nlohmann::json parse(std::string_view text)
{
    // depth counts the containers around the one that opens here, so the 513th level is refused.
    auto limitDepth = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        bool opens = event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start;
        if (opens && depth >= JSONValue::maximumDepth)
            throw DecodingError("JSON nests too deep");
        return true;
    };
    // The library stops reading at a NUL byte and would ignore whatever follows it.
    if (text.find('\0') != std::string_view::npos)
        throw DecodingError("JSON text holds a NUL byte");
    try {
        return nlohmann::json::parse(text, limitDepth);
    } catch (const nlohmann::json::exception& error) {
        throw DecodingError(error.what());
    }
}

std::optional<std::string> serialized(const nlohmann::json& json) { return checkedDump(json); }

}  // namespace murel::SettingsJSON

namespace murel::SettingsJSON {

namespace {

// Enough of a long string to recognise it in a log line.
constexpr size_t describedLength = 40;

}  // namespace

std::string described(const nlohmann::json& value)
{
    using Kind = nlohmann::json::value_t;
    switch (value.type()) {
    case Kind::string: {
        const auto& text = value.get_ref<const std::string&>();
        bool cut = text.size() > describedLength;
        // Escaped, so that a line break or control character stays on the log's line.
        std::string quoted = nlohmann::json(text.substr(0, describedLength)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return "the string " + (cut ? quoted.substr(0, quoted.size() - 1) + "…\"" : quoted);
    }
    case Kind::number_integer:
    case Kind::number_unsigned:
    case Kind::number_float: return "the number " + value.dump();
    case Kind::boolean: return value.get<bool>() ? "true" : "false";
    case Kind::array: return "an array";
    case Kind::object: return "an object";
    default: return "null";
    }
}

std::string usedText(const nlohmann::json& value)
{
    if (value.is_number_float())
        return Numbers::format(value.get<double>());
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const nlohmann::json* Reader::present(std::string_view key) const
{
    const nlohmann::json* value = member(object_, key);
    return value && !value->is_null() ? value : nullptr;
}

void Reader::note(std::string_view key, const nlohmann::json& found, std::string expected, std::string used) const
{
    if (mistakes_)
        mistakes_->push_back({std::string(key), described(found), std::move(expected), std::move(used)});
}

bool Reader::boolean(std::string_view key, bool fallback) const
{
    if (auto value = SettingsJSON::boolean(object_, key))
        return *value;
    if (const nlohmann::json* value = present(key))
        note(key, *value, "true or false", usedText(fallback));
    return fallback;
}

std::string Reader::string(std::string_view key, std::string fallback) const
{
    if (auto value = SettingsJSON::string(object_, key))
        return *value;
    if (const nlohmann::json* value = present(key))
        note(key, *value, "a string", usedText(fallback));
    return fallback;
}

std::optional<std::string> Reader::optionalString(std::string_view key) const
{
    if (auto value = SettingsJSON::string(object_, key))
        return value;
    if (const nlohmann::json* value = present(key))
        note(key, *value, "a string", {});
    return std::nullopt;
}

std::int64_t Reader::integer(std::string_view key, std::int64_t fallback) const
{
    if (auto value = SettingsJSON::integer(object_, key))
        return *value;
    if (const nlohmann::json* value = present(key))
        note(key, *value, "a whole number", usedText(fallback));
    return fallback;
}

double Reader::number(std::string_view key, ClosedRange range, double fallback) const { return ranged(key, range, fallback).value_or(fallback); }

std::optional<double> Reader::optionalNumber(std::string_view key, ClosedRange range) const { return ranged(key, range, std::nullopt); }

std::optional<double> Reader::ranged(std::string_view key, ClosedRange range, std::optional<double> fallback) const
{
    const nlohmann::json* value = present(key);
    if (!value)
        return std::nullopt;
    std::string expected = "a number from " + Numbers::format(range.lowerBound) + " to " + Numbers::format(range.upperBound);
    if (!value->is_number()) {
        note(key, *value, std::move(expected), fallback ? usedText(*fallback) : std::string());
        return std::nullopt;
    }
    double number = value->get<double>();
    double clamped = range.clamped(number);
    if (clamped != number)
        note(key, *value, std::move(expected), usedText(clamped));
    return clamped;
}

std::string Reader::oneOfWords(const std::vector<std::string_view>& words)
{
    std::string text = "one of ";
    for (size_t index = 0; index < words.size(); ++index) {
        if (index > 0)
            text += index + 1 == words.size() ? " or " : ", ";
        text += usedText(std::string(words[index]));
    }
    return text;
}

}  // namespace murel::SettingsJSON
