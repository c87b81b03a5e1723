#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace murel {

// A JSON value of six cases; numbers are doubles, object keys are unique and unordered.
class JSONValue {
public:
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
    JSONValue(double value) : storage_(value) {}
    JSONValue(int value) : storage_(static_cast<double>(value)) {}
    JSONValue(std::string value) : storage_(std::move(value)) {}
    JSONValue(const char* value) : storage_(std::string(value)) {}
    JSONValue(Array value) : storage_(std::move(value)) {}
    JSONValue(Object value) : storage_(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }
    const bool* boolValue() const { return std::get_if<bool>(&storage_); }
    const double* numberValue() const { return std::get_if<double>(&storage_); }
    const std::string* stringValue() const { return std::get_if<std::string>(&storage_); }
    const Array* arrayValue() const { return std::get_if<Array>(&storage_); }
    const Object* objectValue() const { return std::get_if<Object>(&storage_); }
    Array* arrayValue() { return std::get_if<Array>(&storage_); }
    Object* objectValue() { return std::get_if<Object>(&storage_); }

    // The member stored under key when this is an object holding it; absent otherwise.
    const JSONValue* member(std::string_view key) const;

    // Reads one JSON value. Fails on malformed JSON, invalid UTF-8, lone surrogate escapes
    // and nesting deeper than maximumDepth.
    static std::optional<JSONValue> parse(std::string_view text);
    // Compact JSON with sorted keys, "/" unescaped and non-ASCII as UTF-8. Fails (absent) on a
    // non-finite number or invalid UTF-8 rather than writing something else.
    std::optional<std::string> serialized() const;

    // The value as nlohmann JSON (numbers as doubles), for writers such as the stage commands.
    // Non-finite numbers are carried as they are: serialize through checkedDump.
    nlohmann::json toJSON() const;
    static std::optional<JSONValue> fromJSON(const nlohmann::json& json);

    bool operator==(const JSONValue&) const = default;

private:
    std::variant<bool, double, std::string, Array, Object, Null> storage_;
};

// Dumps JSON compactly, absent when it holds a non-finite number or invalid UTF-8.
std::optional<std::string> checkedDump(const nlohmann::json& json);

}  // namespace murel
