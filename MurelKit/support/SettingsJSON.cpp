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
