#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace murel {

// A JSON value of six cases; object keys are unique and unordered. A number is a double, and
// keeps its exact 64-bit integer too when it was read from (or made of) an integer.
class JSONValue {
public:
    struct Number {
        // How the number was given: an exact integer, or an integer literal too large for 64
        // bits (its double is then rounded), or anything else (fraction, exponent, a double).
        enum class Form : std::uint8_t { real, integer, hugeInteger };
        double value = 0;
        std::int64_t integer = 0;  // meaningful only for Form::integer
        Form form = Form::real;

        // Two exact integers compare exactly; anything else compares as doubles.
        bool operator==(const Number& other) const
        {
            if (form == Form::integer && other.form == Form::integer)
                return integer == other.integer;
            return value == other.value;
        }
    };
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue, std::less<>>;
    struct Null {
        bool operator==(const Null&) const = default;
    };
    enum class Kind { boolean, number, string, array, object, null };

    // Reading fails past this depth, so hostile input cannot exhaust the stack.
    static constexpr int maximumDepth = 512;

    JSONValue() : storage_(Null {}) {}
    JSONValue(Null) : storage_(Null {}) {}
    JSONValue(std::nullptr_t) : storage_(Null {}) {}
    JSONValue(bool value) : storage_(value) {}
    JSONValue(double value) : storage_(Number {value}) {}
    JSONValue(int value) : JSONValue(static_cast<std::int64_t>(value)) {}
    JSONValue(std::int64_t value) : storage_(Number {static_cast<double>(value), value, Number::Form::integer}) {}
    explicit JSONValue(Number value) : storage_(value) {}
    JSONValue(std::string value) : storage_(std::move(value)) {}
    JSONValue(const char* value) : storage_(std::string(value)) {}
    JSONValue(Array value) : storage_(std::move(value)) {}
    JSONValue(Object value) : storage_(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }
    const bool* boolValue() const { return std::get_if<bool>(&storage_); }
    const double* numberValue() const
    {
        const Number* number = std::get_if<Number>(&storage_);
        return number ? &number->value : nullptr;
    }
    const Number* number() const { return std::get_if<Number>(&storage_); }
    // The number as an exact 64-bit integer: its own integer when it has one, otherwise its
    // double when that is whole and in range. Absent for an integer literal that does not fit
    // (never rounded into range) and for anything that is no number.
    std::optional<std::int64_t> integerValue() const;
    const std::string* stringValue() const { return std::get_if<std::string>(&storage_); }
    const Array* arrayValue() const { return std::get_if<Array>(&storage_); }
    const Object* objectValue() const { return std::get_if<Object>(&storage_); }
    std::string* stringValue() { return std::get_if<std::string>(&storage_); }
    Array* arrayValue() { return std::get_if<Array>(&storage_); }
    Object* objectValue() { return std::get_if<Object>(&storage_); }

    // The member stored under key when this is an object holding it; absent otherwise.
    const JSONValue* member(std::string_view key) const;

    // Reads one JSON value, with nothing but white space around it. Fails on malformed JSON, a
    // NUL byte anywhere, invalid UTF-8, lone surrogate escapes, nesting deeper than
    // maximumDepth and, when given, more than maximumValues values (containers included).
    static std::optional<JSONValue> parse(std::string_view text);
    static std::optional<JSONValue> parse(std::string_view text, std::size_t maximumValues);
    // Compact JSON with sorted keys, "/" unescaped and non-ASCII as UTF-8. Fails (absent) on a
    // non-finite number or invalid UTF-8 rather than writing something else.
    std::optional<std::string> serialized() const;

    // The value as nlohmann JSON (numbers as doubles), for writers such as the stage commands.
    // Non-finite numbers are carried as they are: serialize through checkedDump.
    nlohmann::json toJSON() const;
    static std::optional<JSONValue> fromJSON(const nlohmann::json& json);

    bool operator==(const JSONValue&) const = default;

private:
    std::variant<bool, Number, std::string, Array, Object, Null> storage_;
};

// Dumps JSON compactly, absent when it holds a non-finite number or invalid UTF-8.
std::optional<std::string> checkedDump(const nlohmann::json& json);

}  // namespace murel
