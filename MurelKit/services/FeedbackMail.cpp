#include "services/FeedbackMail.h"

#include "murel/BuildConfig.h"
#include "support/URL.h"
#include "support/Unicode.h"

#include <cstdio>

namespace murel::FeedbackMail {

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
    // Escaped as UTF-8: a byte that is not would make the link unreadable to a mail program.
    auto escaped = [](std::string_view text, std::string_view alsoAllowed = {}) { return percentEncoded(Unicode::repairedUTF8(text), alsoAllowed); };
    return "mailto:" + escaped(address(), "@") + "?subject=" + escaped(subject) + "&body=" + escaped(body(report));
}

}  // namespace murel::FeedbackMail
