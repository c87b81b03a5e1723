/*
 * Reads settings from JSON text and objects using nlohmann::json. parse runs text through a SAX
 * reader that wraps the library's tree builder, refuses nesting past a given depth, and reports
 * why and where reading failed; the throwing overload turns that report into a DecodingError. The
 * free getters return a member only when it has the wanted type. Reader builds on them: it returns
 * the value or a fallback, and for a present, non-null member of the wrong type or out of range it
 * records a mistake giving the key, what was found, what was expected, and what was used instead.
 */
#include "support/SettingsJSON.h"

#include "support/DecodingError.h"
#include "support/JSONValue.h"
#include "support/Numbers.h"

#include <limits>

namespace murel::SettingsJSON {

bool isObject(const nlohmann::json& json) { return json.is_object(); }

// Input that is not an object yields no member instead of throwing.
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

// Integers above the int64 maximum arrive as unsigned and are refused. A float counts only when it
// is whole and in range: 3.0 gives 3, while 3.5 gives nothing.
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

namespace {

using Json = nlohmann::json;

// The library's own tree builder, refusing containers nested too deep as they open. A depth
// check through the parser's callback instead would make it walk the enclosing container each
// time an object inside it ends: quadratic in a long array of objects.
class DepthLimitedReader {
public:
    DepthLimitedReader(Json& result, int maximumDepth) : builder_(result, false), maximumDepth_(maximumDepth) {}

    bool tooDeep = false;
    std::optional<std::size_t> errorAt;
    std::string errorMessage;

    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return builder_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& literal) { return builder_.number_float(value, literal); }
    bool string(Json::string_t& value) { return builder_.string(value); }
    bool binary(Json::binary_t& value) { return builder_.binary(value); }
    bool key(Json::string_t& value) { return builder_.key(value); }
    // The depth check runs before the builder opens anything, so a container that is too deep
    // stops reading before anything is built for it.
    bool start_object(std::size_t size) { return opens() && builder_.start_object(size); }
    bool end_object()
    {
        // Every end follows a successful open, because a refused open stops the parse; depth_
        // therefore counts the containers currently open.
        --depth_;
        return builder_.end_object();
    }
    bool start_array(std::size_t size) { return opens() && builder_.start_array(size); }
    bool end_array()
    {
        --depth_;
        return builder_.end_array();
    }
    // Records the position and message, then returns false to stop parsing; parse reads these
    // fields afterwards.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error)
    {
        errorAt = position;
        errorMessage = error.what();
        return false;
    }

private:
    bool opens()
    {
        // Example: with a maximum of 2, "[[1]]" opens at depths 0 and 1, while the third bracket
        // of "[[[1]]]" finds depth 2 and is refused.
        if (depth_ >= maximumDepth_) {
            tooDeep = true;
            return false;
        }
        ++depth_;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> builder_;
    int maximumDepth_;
    int depth_ = 0;
};

}  // namespace

std::optional<Json> parse(std::string_view text, ParseFailure& failure, int maximumDepth)
{
    // The library stops reading at a NUL byte and would ignore whatever follows it.
    if (size_t nul = text.find('\0'); nul != std::string_view::npos) {
        // The reported offset is the zero-based index of the first NUL.
        failure = {ParseFailure::Reason::nulByte, nul, "JSON text holds a NUL byte"};
        return std::nullopt;
    }
    Json result;
    DepthLimitedReader reader(result, maximumDepth);
    try {
        // Strict: text after the value is an error. Comments are not skipped.
        if (Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json, true, false))
            return result;
    } catch (const Json::exception& error) {
        // The builder's own refusals (a container larger than it can hold).
        failure = {ParseFailure::Reason::malformed, 0, error.what()};
        return std::nullopt;
    }
    // A refused open also makes sax_parse return false; tooDeep tells that case apart from
    // malformed text.
    if (reader.tooDeep) {
        failure = {ParseFailure::Reason::tooDeep, 0, "JSON nests too deep"};
        return std::nullopt;
    }
    // The position counts the bytes read, the one that stopped reading included.
    const std::size_t read = reader.errorAt.value_or(0);
    // Example: if reading stops after 5 bytes, the offset is 4, the zero-based index of the
    // offending byte. With no recorded position, the offset is 0.
    failure = {ParseFailure::Reason::malformed, read > 0 ? read - 1 : 0, reader.errorMessage};
    return std::nullopt;
}

Json parse(std::string_view text)
{
    ParseFailure failure;
    // The throwing form uses the depth limit shared with JSONValue.
    if (std::optional<Json> json = parse(text, failure, JSONValue::maximumDepth))
        return std::move(*json);
    throw DecodingError(failure.message);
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
        // Bytes are counted, so a multi-byte character may be cut at byte 40. The replace handler
        // prints it as a replacement character instead of throwing.
        bool cut = text.size() > describedLength;
        // Escaped, so that a line break or control character stays on the log's line.
        std::string quoted = nlohmann::json(text.substr(0, describedLength)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // The dumped text ends in a closing quote. For a cut string, that quote is swapped for an
        // ellipsis and a new quote: a 50-character string shows its first 40 characters followed
        // by …".
        return "the string " + (cut ? quoted.substr(0, quoted.size() - 1) + "…\"" : quoted);
    }
    case Kind::number_integer:
    case Kind::number_unsigned:
    case Kind::number_float: return "the number " + value.dump();
    case Kind::boolean: return value.get<bool>() ? "true" : "false";
    case Kind::array: return "an array";
    case Kind::object: return "an object";
    // Null, and any other type such as binary, is described as null.
    default: return "null";
    }
}

std::string usedText(const nlohmann::json& value)
{
    // Floats go through Numbers::format for the shortest text that is the same in every locale, so
    // 0.1 prints as "0.1". Other values print as JSON, so a string fallback appears with its
    // quotes.
    if (value.is_number_float())
        return Numbers::format(value.get<double>());
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const nlohmann::json* Reader::present(std::string_view key) const
{
    const nlohmann::json* value = member(object_, key);
    // An explicit null counts as absent, so it falls back silently without a mistake.
    return value && !value->is_null() ? value : nullptr;
}

void Reader::note(std::string_view key, const nlohmann::json& found, std::string expected, std::string used) const
{
    if (mistakes_)
        mistakes_->push_back({std::string(key), described(found), std::move(expected), std::move(used)});
}

bool Reader::boolean(std::string_view key, bool fallback) const
{
    // A value of the right type wins. Any other non-null value is noted as a mistake, and the
    // fallback is used.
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
    // There is no fallback here, so the used text is left empty.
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

// Absent or null gives the fallback silently. A non-number is noted and gives the fallback. An
// out-of-range value is clamped and noted: with a range of 0 to 1, 1.5 becomes 1 and the note says
// "1" was used.
double Reader::number(std::string_view key, ClosedRange range, double fallback) const { return ranged(key, range, fallback).value_or(fallback); }

std::optional<double> Reader::optionalNumber(std::string_view key, ClosedRange range) const { return ranged(key, range, std::nullopt); }

std::optional<double> Reader::ranged(std::string_view key, ClosedRange range, std::optional<double> fallback) const
{
    const nlohmann::json* value = present(key);
    if (!value)
        return std::nullopt;
    // Built before the type check because both failure paths report it.
    std::string expected = "a number from " + Numbers::format(range.lowerBound) + " to " + Numbers::format(range.upperBound);
    if (!value->is_number()) {
        // optionalNumber passes no fallback, so its used text is empty.
        note(key, *value, std::move(expected), fallback ? usedText(*fallback) : std::string());
        return std::nullopt;
    }
    double number = value->get<double>();
    double clamped = range.clamped(number);
    // Only a value that clamping changed is noted; values in range pass silently.
    if (clamped != number)
        note(key, *value, std::move(expected), usedText(clamped));
    return clamped;
}

std::string Reader::oneOfWords(const std::vector<std::string_view>& words)
{
    std::string text = "one of ";
    for (size_t index = 0; index < words.size(); ++index) {
        // Example: a, b, c gives: one of "a", "b" or "c". An empty list gives just "one of ".
        if (index > 0)
            text += index + 1 == words.size() ? " or " : ", ";
        text += usedText(std::string(words[index]));
    }
    return text;
}

}  // namespace murel::SettingsJSON
