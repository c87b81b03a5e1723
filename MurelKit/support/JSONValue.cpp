#include "support/JSONValue.h"

#include "support/Numbers.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace murel {

namespace {

// Texts at least this long that need no unescaping are lifted out before parsing: the
// library's reader costs several copies and a call per byte, and an item file's picture is
// megabytes of Base64.
constexpr std::size_t liftedLength = 4096;

// A string token whose characters (between the quotes) were removed from the parsed text.
struct LiftedText {
    std::size_t token = 0;  // index among the document's string tokens, keys included
    std::string_view text;
};

// Printable ASCII without a backslash. Branch-free, so the compiler can take many bytes a step.
bool plainText(std::string_view text)
{
    unsigned char outside = 0;
    for (char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        outside |= static_cast<unsigned char>(static_cast<unsigned char>(byte - 0x20) > 0x5E) | static_cast<unsigned char>(byte == '\\');
    }
    return outside == 0;
}

// Where the string token opened just before start ends (its closing quote); npos if never.
std::size_t closingQuote(std::string_view text, std::size_t start)
{
    const std::size_t quote = text.find('"', start);
    // Without a backslash before it, the first quote closes the token.
    if (quote == std::string_view::npos || text.substr(start, quote - start).find('\\') == std::string_view::npos)
        return quote;
    std::size_t end = start;
    while (end < text.size() && text[end] != '"')
        end += text[end] == '\\' ? 2 : 1;
    return end < text.size() ? end : std::string_view::npos;
}

// The text with the characters of every long plain string token removed (the quotes stay),
// and those characters. Tokens are told apart as the reader tells them: outside a string a
// quote opens one; inside, a backslash takes the next byte and a quote closes it. Up to the
// reader's first error the two agree, so the outcome is the same; plain printable ASCII is
// always a sound string, so an empty one in its place reads the same way.
std::string liftingLongTexts(std::string_view text, std::vector<LiftedText>& lifted)
{
    std::string kept;
    std::size_t token = 0;
    std::size_t copiedUpTo = 0;
    std::size_t at = 0;
    while ((at = text.find('"', at)) != std::string_view::npos) {
        const std::size_t start = at + 1;
        const std::size_t end = closingQuote(text, start);
        if (end == std::string_view::npos)
            break;
        const std::string_view inside = text.substr(start, end - start);
        if (inside.size() >= liftedLength && plainText(inside)) {
            if (kept.empty())
                kept.reserve(text.size() / 16);
            kept.append(text.substr(copiedUpTo, start - copiedUpTo));
            copiedUpTo = end;
            lifted.push_back({token, inside});
        }
        ++token;
        at = end + 1;
    }
    if (lifted.empty())
        return {};
    kept.append(text.substr(copiedUpTo));
    return kept;
}

// Builds a JSONValue straight from the parser's events, with a depth limit.
class Builder final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit Builder(std::size_t maximumValues, const std::vector<LiftedText>& lifted = {})
        : remainingValues_(maximumValues), lifted_(lifted) {}

    std::optional<JSONValue> result;

    bool null() override { return add(JSONValue()); }
    bool boolean(bool value) override { return add(JSONValue(value)); }
    bool number_integer(number_integer_t value) override { return add(JSONValue(static_cast<std::int64_t>(value))); }
    bool number_unsigned(number_unsigned_t value) override
    {
        if (value <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            return add(JSONValue(static_cast<std::int64_t>(value)));
        return add(hugeInteger(static_cast<double>(value)));
    }
    // The library reads an integer literal beyond 64 bits as a double; it must not pass for
    // an exact integer that it is not.
    bool number_float(number_float_t value, const string_t& literal) override
    {
        if (literal.find_first_of(".eE") == string_t::npos)
            return add(hugeInteger(value));
        return add(JSONValue(value));
    }
    bool string(string_t& value) override
    {
        restore(value);
        return add(JSONValue(std::move(value)));
    }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return count() && open(JSONValue::Object {}); }
    bool key(string_t& value) override
    {
        restore(value);
        keys_.back() = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return count() && open(JSONValue::Array {}); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Puts back the characters of a lifted token; every token, key or text, passes here once
    // and in document order.
    void restore(string_t& value)
    {
        if (nextLifted_ < lifted_.size() && lifted_[nextLifted_].token == tokens_)
            value.assign(lifted_[nextLifted_++].text);
        ++tokens_;
    }

    static JSONValue hugeInteger(double value)
    {
        return JSONValue(JSONValue::Number {value, 0, JSONValue::Number::Form::hugeInteger});
    }

    // Stops reading as soon as the document holds more values than allowed, so a huge
    // document of tiny values costs no more than the limit.
    bool count()
    {
        if (remainingValues_ == 0)
            return false;
        --remainingValues_;
        return true;
    }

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
        return attach(std::move(finished));
    }

    bool add(JSONValue value) { return count() && attach(std::move(value)); }

    bool attach(JSONValue value)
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
    std::size_t remainingValues_;
    const std::vector<LiftedText>& lifted_;
    std::size_t nextLifted_ = 0;
    std::size_t tokens_ = 0;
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

std::optional<std::int64_t> JSONValue::integerValue() const
{
    const Number* held = number();
    if (!held)
        return std::nullopt;
    switch (held->form) {
    case Number::Form::integer: return held->integer;
    case Number::Form::hugeInteger: return std::nullopt;
    case Number::Form::real: break;
    }
    return Numbers::exactInt64(held->value);
}

std::optional<JSONValue> JSONValue::parse(std::string_view text) { return parse(text, std::numeric_limits<std::size_t>::max()); }

std::optional<JSONValue> JSONValue::parse(std::string_view text, std::size_t maximumValues)
{
    // The library's reader takes a NUL byte for the end of the text and would ignore whatever
    // follows it; JSON text never holds a raw NUL.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::vector<LiftedText> lifted;
    const std::string kept = liftingLongTexts(text, lifted);
    const std::string_view parsed = lifted.empty() ? text : std::string_view(kept);
    Builder builder(maximumValues, lifted);
    bool accepted = nlohmann::json::sax_parse(parsed.begin(), parsed.end(), &builder, nlohmann::json::input_format_t::json, true, false);
    if (!accepted)
        return std::nullopt;
    return std::move(builder.result);
}

nlohmann::json JSONValue::toJSON() const
{
    switch (kind()) {
    case Kind::boolean: return *boolValue();
    case Kind::number: {
        if (number()->form == Number::Form::integer)
            return number()->integer;
        // Whole numbers are written as integers ("v": 1, not 1.0), as their writers meant them.
        const double value = *numberValue();
        constexpr double exactIntegerLimit = 9007199254740992.0;  // 2^53
        if (std::trunc(value) == value && std::fabs(value) <= exactIntegerLimit)
            return static_cast<std::int64_t>(value);
        return value;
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
