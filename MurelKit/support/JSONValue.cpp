#include "support/JSONValue.h"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace murel {

namespace {

// Builds a JSONValue straight from the parser's events, with a depth limit.
class Builder final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<JSONValue> result;

    bool null() override { return add(JSONValue()); }
    bool boolean(bool value) override { return add(JSONValue(value)); }
    bool number_integer(number_integer_t value) override { return add(JSONValue(static_cast<double>(value))); }
    bool number_unsigned(number_unsigned_t value) override { return add(JSONValue(static_cast<double>(value))); }
    bool number_float(number_float_t value, const string_t&) override { return add(JSONValue(value)); }
    bool string(string_t& value) override { return add(JSONValue(std::move(value))); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(JSONValue::Object {}); }
    bool key(string_t& value) override
    {
        keys_.back() = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JSONValue::Array {}); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool open(JSONValue container)
    {
        if (stack_.size() >= JSONValue::maximumDepth)
            return false;
        stack_.push_back(std::move(container));
        keys_.emplace_back();
        return true;
    }

    bool close()
    {
        JSONValue finished = std::move(stack_.back());
        stack_.pop_back();
        keys_.pop_back();
        return add(std::move(finished));
    }

    bool add(JSONValue value)
    {
        if (stack_.empty()) {
            result = std::move(value);
            return true;
        }
        JSONValue& container = stack_.back();
        if (auto* array = container.arrayValue())
            array->push_back(std::move(value));
        else if (auto* object = container.objectValue())
            object->insert_or_assign(keys_.back(), std::move(value));
        return true;
    }

    std::vector<JSONValue> stack_;
    std::vector<std::string> keys_;
};

}  // namespace

const JSONValue* JSONValue::member(std::string_view key) const
{
    const Object* object = objectValue();
    if (!object)
        return nullptr;
    auto found = object->find(key);
    return found == object->end() ? nullptr : &found->second;
}

std::optional<JSONValue> JSONValue::parse(std::string_view text)
{
    Builder builder;
    bool accepted = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true, false);
    if (!accepted)
        return std::nullopt;
    return std::move(builder.result);
}

nlohmann::json JSONValue::toJSON() const
{
    switch (kind()) {
    case Kind::boolean: return *boolValue();
    case Kind::number: {
        // Whole numbers are written as integers ("v": 1, not 1.0), as their writers meant them.
        double number = *numberValue();
        constexpr double exactIntegerLimit = 9007199254740992.0;  // 2^53
        if (std::trunc(number) == number && std::fabs(number) <= exactIntegerLimit)
            return static_cast<std::int64_t>(number);
        return number;
    }
    case Kind::string: return *stringValue();
    case Kind::array: {
        nlohmann::json array = nlohmann::json::array();
        for (const JSONValue& element : *arrayValue())
            array.push_back(element.toJSON());
        return array;
    }
    case Kind::object: {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, element] : *objectValue())
            object[key] = element.toJSON();
        return object;
    }
    case Kind::null: return nullptr;
    }
    return nullptr;
}

std::optional<JSONValue> JSONValue::fromJSON(const nlohmann::json& json)
{
    // Going through text keeps one reader with one set of rules (depth, UTF-8).
    auto text = checkedDump(json);
    if (!text)
        return std::nullopt;
    return parse(*text);
}

std::optional<std::string> JSONValue::serialized() const { return checkedDump(toJSON()); }

namespace {

bool holdsNonFiniteNumber(const nlohmann::json& json)
{
    if (json.is_number_float())
        return !std::isfinite(json.get<double>());
    if (json.is_structured()) {
        for (const auto& element : json)
            if (holdsNonFiniteNumber(element))
                return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> checkedDump(const nlohmann::json& json)
{
    if (holdsNonFiniteNumber(json))
        return std::nullopt;
    try {
        return json.dump();
    } catch (const nlohmann::json::type_error&) {
        return std::nullopt;  // invalid UTF-8
    }
}

}  // namespace murel
