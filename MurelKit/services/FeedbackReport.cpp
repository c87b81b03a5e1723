/*
 * Builds and serialises feedback reports. The constructor trims message and e-mail, and Attachment
 * turns bytes into Base64 once, when it is built. json assembles the service's object in a fixed
 * key order and passes every free text through UTF-8 repair. The static checks measure UTF-16
 * length after trimming and do not touch any report.
 */
#include "services/FeedbackReport.h"

#include "services/ServiceText.h"
#include "support/Base64.h"
#include "support/Unicode.h"

#include <nlohmann/json.hpp>
#include <unicode/regex.h>

namespace murel {

// The bytes are viewed as chars only to feed the Base64 encoder; content_ keeps the encoded text,
// not the raw data.
FeedbackReport::Attachment::Attachment(std::string name, const Bytes& data)
    : name_(std::move(name))
    , content_(Base64::encode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())))
{
}

FeedbackReport::FeedbackReport(Kind kind, std::string_view message, std::optional<std::string_view> email,
    std::map<std::string, std::string> system, std::vector<Attachment> attachments)
    : kind(kind)
    , message(Unicode::trimmingWhitespace(message))
    , system(std::move(system))
    , attachments(std::move(attachments))
{
    // An e-mail of only whitespace is stored like no e-mail at all.
    if (email) {
        std::string trimmed = Unicode::trimmingWhitespace(*email);
        if (!trimmed.empty())
            this->email = std::move(trimmed);
    }
}

bool FeedbackReport::isValidEmail(std::string_view text)
{
    std::string trimmed = Unicode::trimmingWhitespace(text);
    if (Unicode::utf16Length(trimmed) > maxEmailLength)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8("[^\\s@]+@[^\\s@]+\\.[^\\s@]+"),
        icu::UnicodeString::fromUTF8(trimmed), 0, status);
    if (U_FAILURE(status))
        return false;
    bool matches = matcher.matches(status);
    return U_SUCCESS(status) && matches;
}

bool FeedbackReport::isWithinMessageLimit(std::string_view text)
{
    // Trimming comes first, so 5000 units with spaces around them still pass.
    return Unicode::utf16Length(Unicode::trimmingWhitespace(text)) <= maxMessageLength;
}

size_t FeedbackReport::attachmentCharacters() const
{
    size_t total = 0;
    for (const Attachment& attachment : attachments)
        total += attachment.content().size();  // Base64 is ASCII: one unit per byte
    return total;
}

std::string FeedbackReport::json() const
{
    using ServiceText::repairedUTF8;
    // ordered_json keeps insertion order, which fixes the key order as app, kind, message, email,
    // system, attachments.
    nlohmann::ordered_json object;
    object["app"] = app_;
    object["kind"] = std::string(rawValue(kind));
    object["message"] = repairedUTF8(message);
    if (email)
        object["email"] = repairedUTF8(*email);
    nlohmann::ordered_json facts = nlohmann::ordered_json::object();
    for (const auto& [key, value] : system)
        facts[repairedUTF8(key)] = repairedUTF8(value);
    object["system"] = std::move(facts);
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const Attachment& attachment : attachments) {
        nlohmann::ordered_json file;
        file["name"] = repairedUTF8(attachment.name());
        // Base64 content is ASCII already, so it goes in unrepaired.
        file["content"] = attachment.content();
        files.push_back(std::move(file));
    }
    object["attachments"] = std::move(files);
    return object.dump();
}

// Each enumerator returns inside the switch; the final return covers a value outside the enum.
std::string_view subjectLabel(FeedbackReport::Kind kind)
{
    switch (kind) {
    case FeedbackReport::Kind::bug:
        return "Problem";
    case FeedbackReport::Kind::idea:
        return "Idee";
    case FeedbackReport::Kind::other:
        return "Feedback";
    }
    return "Feedback";
}

}  // namespace murel
