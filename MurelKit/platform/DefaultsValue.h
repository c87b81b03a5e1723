/*
 * A defaults value held in one variant whose alternatives follow Kind's order, so kind() is just
 * the variant's index cast to the enum. Each accessor returns a pointer into the held value, or
 * nullptr for any other kind.
 */
#pragma once

#include "support/Bytes.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace murel {

// One value of a user-defaults suite. Booleans, integers, doubles, strings, data, arrays and
// dictionaries stay apart: a value reads back as the kind it was written as.
class DefaultsValue {
public:
    using Array = std::vector<DefaultsValue>;
    using Dictionary = std::map<std::string, DefaultsValue, std::less<>>;
    // Must list the same kinds in the same order as storage_'s alternatives; reordering either one
    // breaks kind().
    enum class Kind { boolean, integer, number, string, data, array, dictionary };

    DefaultsValue(bool value) : storage_(value) {}
    DefaultsValue(std::int64_t value) : storage_(value) {}
    // Without this overload, an int such as 3 would be ambiguous among bool, int64_t and double;
    // it is stored as integer.
    DefaultsValue(int value) : storage_(static_cast<std::int64_t>(value)) {}
    DefaultsValue(double value) : storage_(value) {}
    DefaultsValue(std::string value) : storage_(std::move(value)) {}
    // A string literal would otherwise convert to bool, a standard conversion that wins over
    // building a std::string; this keeps "abc" a string.
    DefaultsValue(const char* value) : storage_(std::string(value)) {}
    DefaultsValue(Bytes value) : storage_(std::move(value)) {}
    DefaultsValue(Array value) : storage_(std::move(value)) {}
    DefaultsValue(Dictionary value) : storage_(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    const bool* boolValue() const { return std::get_if<bool>(&storage_); }
    const std::int64_t* integerValue() const { return std::get_if<std::int64_t>(&storage_); }
    const double* doubleValue() const { return std::get_if<double>(&storage_); }
    const std::string* stringValue() const { return std::get_if<std::string>(&storage_); }
    const Bytes* dataValue() const { return std::get_if<Bytes>(&storage_); }
    const Array* arrayValue() const { return std::get_if<Array>(&storage_); }
    const Dictionary* dictionaryValue() const { return std::get_if<Dictionary>(&storage_); }

    // Equal only when both kind and content match, so integer 1 and double 1.0 differ.
    bool operator==(const DefaultsValue&) const = default;

private:
    std::variant<bool, std::int64_t, double, std::string, Bytes, Array, Dictionary> storage_;
};

}  // namespace murel
