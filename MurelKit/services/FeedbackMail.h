#pragma once

#include "services/FeedbackReport.h"

#include <string>

// The e-mail fallback of feedback: the same report as a prepared message.
namespace murel::FeedbackMail {

// The feedback mailbox (a configuration value of the build).
const std::string& address();

// A "mailto" link with the subject and body of report. Every character of the subject and body
// outside the URL's unreserved set is percent-encoded, so no text can add a header of its own.
std::string draftURL(const FeedbackReport& report);

// The body alone: the message, then the sorted system facts after a "---" line when there are any.
std::string body(const FeedbackReport& report);

}  // namespace murel::FeedbackMail
