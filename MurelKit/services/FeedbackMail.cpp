#include "services/FeedbackMail.h"

#include "murel/BuildConfig.h"
#include "services/ServiceText.h"

#include <cstdio>

namespace murel::FeedbackMail {

namespace {

bool isUnreserved(unsigned char character)
{
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') || (character >= '0' && character <= '9')
        || character == '-' || character == '.' || character == '_' || character == '~';
}

std::string percentEncoded(std::string_view text, std::string_view alsoAllowed = {})
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    for (char raw : ServiceText::repairedUTF8(text)) {
        auto character = static_cast<unsigned char>(raw);
        if (isUnreserved(character) || alsoAllowed.find(raw) != std::string_view::npos) {
            result += raw;
            continue;
        }
        result += '%';
        result += digits[character >> 4];
        result += digits[character & 0x0F];
    }
    return result;
}

}  // namespace

const std::string& address()
{
    static const std::string mailbox = build::feedbackMailbox;
    return mailbox;
}

std::string body(const FeedbackReport& report)
{
    // std::map keeps the facts sorted by key already.
    std::string lines;
    for (const auto& [key, value] : report.system) {
        if (!lines.empty())
            lines += '\n';
        lines += key + ": " + value;
    }
    if (lines.empty())
        return report.message;
    return report.message + "\n\n---\n" + lines;
}

std::string draftURL(const FeedbackReport& report)
{
    std::string subject = "[Murel] " + std::string(subjectLabel(report.kind));
    return "mailto:" + percentEncoded(address(), "@") + "?subject=" + percentEncoded(subject) + "&body=" + percentEncoded(body(report));
}

}  // namespace murel::FeedbackMail
