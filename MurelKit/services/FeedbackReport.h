#pragma once

#include "support/Bytes.h"
#include "support/RawValue.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murel {

// A problem report, idea or other feedback as the host's feedback form sends it. The limits are
// checks the form offers; the report itself enforces none of them.
struct FeedbackReport {
    enum class Kind { bug, idea, other };

    struct Attachment {
        // Stores data as standard Base64 with padding and no line breaks.
        Attachment(std::string name, const Bytes& data);
        const std::string& name() const { return name_; }
        const std::string& content() const { return content_; }
        bool operator==(const Attachment&) const = default;

    private:
        std::string name_;
        std::string content_;
    };

    static constexpr size_t maxMessageLength = 5000;
    static constexpr size_t maxEmailLength = 254;
    static constexpr size_t maxAttachmentCharacters = 4'000'000;

    // Trims message and email; an e-mail that is empty after trimming becomes absent.
    FeedbackReport(Kind kind, std::string_view message, std::optional<std::string_view> email = std::nullopt,
        std::map<std::string, std::string> system = {}, std::vector<Attachment> attachments = {});

    const std::string& app() const { return app_; }
    Kind kind;
    std::string message;
    std::optional<std::string> email;
    std::map<std::string, std::string> system;
    std::vector<Attachment> attachments;

    static bool isValidEmail(std::string_view text);
    static bool isWithinMessageLimit(std::string_view text);
    // The sum of the attachments' content lengths in UTF-16 units.
    size_t attachmentCharacters() const;

    // The service's JSON: keys in a fixed order, "email" left out when absent. Text that is not
    // valid UTF-8 is repaired first, so encoding cannot fail.
    std::string json() const;

    bool operator==(const FeedbackReport&) const = default;

private:
    std::string app_ = "murel";
};

// The mail subject's label of a kind.
std::string_view subjectLabel(FeedbackReport::Kind kind);

template<>
struct RawValues<FeedbackReport::Kind> {
    static constexpr std::pair<FeedbackReport::Kind, std::string_view> table[] = {
        {FeedbackReport::Kind::bug, "bug"}, {FeedbackReport::Kind::idea, "idea"}, {FeedbackReport::Kind::other, "other"}};
};

}  // namespace murel
