#pragma once

#include "support/ClosedRange.h"
#include "support/RawValue.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Reading with a note of each value that could not be taken as written.
namespace murel::SettingsJSON {

// A key whose stored value decoding could not take as written (the wrong JSON type, a word that
// names nothing, a number out of range); decoding goes on with the value used instead.
struct Mistake {
    std::string key;       // inside a nested object, its path: "clock.size"
    std::string found;     // the value, for a person: "the string \"true\"", "the number 500"
    std::string expected;  // "true or false", "a number from 60 to 320"
    std::string used;      // "false", "320", "\"auto\""; empty when the key is left unset
    bool operator==(const Mistake&) const = default;
};
using Mistakes = std::vector<Mistake>;

// A stored value for a person: "the string \"fast\"", "the number 5", "true", "an array".
std::string described(const nlohmann::json& value);
// A value used in a mistaken one's place, as JSON text: "false", "2", "\"auto\"".
std::string usedText(const nlohmann::json& value);

// Reads the keys of one settings object, each with the value to use when it is missing, null or
// mistaken, and notes every mistake in `mistakes` when given (missing and null keys are none).
class Reader {
public:
    Reader(const nlohmann::json& object, Mistakes* mistakes) : object_(object), mistakes_(mistakes) {}

    bool boolean(std::string_view key, bool fallback) const;
    std::string string(std::string_view key, std::string fallback) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    // An integral number that fits in 64 bits.
    std::int64_t integer(std::string_view key, std::int64_t fallback) const;
    // Clamped into range; a value the clamp changes is a mistake too.
    double number(std::string_view key, ClosedRange range, double fallback) const;
    std::optional<double> optionalNumber(std::string_view key, ClosedRange range) const;
    // A string that is one of the enumeration's words.
    template<typename Enum>
    Enum word(std::string_view key, Enum fallback) const
    {
        const nlohmann::json* value = present(key);
        if (!value)
            return fallback;
        if (value->is_string())
            if (auto found = fromRaw<Enum>(value->get_ref<const std::string&>()))
                return *found;
        note(key, *value, oneOf<Enum>(), usedText(std::string(rawValue(fallback))));
        return fallback;
    }
    // The member, for a rule of the caller's own; nullptr when it is missing or null.
    const nlohmann::json* present(std::string_view key) const;
    // Notes a mistake that a rule of the caller's own found.
    void note(std::string_view key, const nlohmann::json& found, std::string expected, std::string used) const;

    // "one of \"a\", \"b\" or \"c\"", from the words of the given cases.
    template<typename Enum, typename Cases>
    static std::string oneOf(const Cases& cases)
    {
        std::vector<std::string_view> words;
        for (Enum value : cases)
            words.push_back(rawValue(value));
        return oneOfWords(words);
    }
    template<typename Enum>
    static std::string oneOf() { return oneOf<Enum>(allCases<Enum>()); }
    static std::string oneOfWords(const std::vector<std::string_view>& words);

private:
    // The number clamped into range; absent when it is missing, null or not a number.
    std::optional<double> ranged(std::string_view key, ClosedRange range, std::optional<double> fallback) const;

    const nlohmann::json& object_;
    Mistakes* mistakes_;
};

}  // namespace murel::SettingsJSON
