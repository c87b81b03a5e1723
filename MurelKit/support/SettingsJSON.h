#pragma once

#include "support/RawValue.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Per-key reading of stored settings: each reader gives an absent value when the key is
// missing, null or of another JSON type, so the caller keeps its default.
namespace murel::SettingsJSON {

bool isObject(const nlohmann::json& json);
std::optional<bool> boolean(const nlohmann::json& object, std::string_view key);
std::optional<double> number(const nlohmann::json& object, std::string_view key);
std::optional<std::string> string(const nlohmann::json& object, std::string_view key);
// An integral number that fits in 64 bits, written as 60 or as 60.0.
std::optional<std::int64_t> integer(const nlohmann::json& object, std::string_view key);
// The member itself, or nullptr when it is missing.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key);

// A string that is one of the enumeration's words.
template<typename Enum>
std::optional<Enum> word(const nlohmann::json& object, std::string_view key)
{
    auto text = string(object, key);
    return text ? fromRaw<Enum>(*text) : std::nullopt;
}

// Why JSON text could not be read, and where reading stopped.
struct ParseFailure {
    enum class Reason { malformed, nulByte, tooDeep };
    Reason reason = Reason::malformed;
    std::size_t offset = 0;  // of the byte reading stopped at (malformed, NUL byte)
    std::string message;  // the parser's own words
};

// Reads JSON text in one pass, linear in its length: absent, with why in failure, when it is
// malformed, holds a NUL byte or has containers nested more than maximumDepth deep.
std::optional<nlohmann::json> parse(std::string_view text, ParseFailure& failure, int maximumDepth);
// Reads stored JSON text. Throws DecodingError when it is malformed or nests deeper than
// JSONValue::maximumDepth.
nlohmann::json parse(std::string_view text);
// Compact JSON text; absent when it holds a number that JSON cannot write or invalid UTF-8.
std::optional<std::string> serialized(const nlohmann::json& json);

}  // namespace murel::SettingsJSON
