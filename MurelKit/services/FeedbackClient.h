#pragma once

#include "platform/Scheduler.h"
#include "services/FeedbackReport.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace murel {

// Posts feedback reports to the feedback service over HTTPS. Redirects are never followed and
// the server's certificate is always verified.
class FeedbackClient {
public:
    enum class Failure { offline, rateLimited, dailyLimit, rejected, failed };

    // The one error send throws.
    struct Error : std::runtime_error {
        explicit Error(Failure failure);
        Failure failure;
    };

    // How requests are made.
    struct Session {
        // The request fails when no byte moves for this long (connecting included).
        Duration timeout {30};
        // Certificates to trust in place of the system's (a test's own authority); verification stays on.
        std::optional<std::filesystem::path> certificateAuthorityFile;
    };

    FeedbackClient();
    FeedbackClient(std::string endpoint, Session session);

    // "https://<feedback host>/api/feedback".
    static std::string productionEndpoint();

    const std::string& endpoint() const { return endpoint_; }
    const Session& session() const { return session_; }

    // Blocks until the service has answered: call it off the main thread (a SerialQueue). Keeps
    // no state, so a failed send can be repeated. Throws Error with exactly one failure.
    void send(const FeedbackReport& report) const;

    // How a finished exchange maps to success (nullopt) or a failure.
    static std::optional<Failure> outcome(long status, std::string_view body);

    // Replies larger than this are not read to the end.
    static constexpr size_t maximumReplyBytes = 64 * 1024;

private:
    std::string endpoint_;
    Session session_;
};

template<>
struct RawValues<FeedbackClient::Failure> {
    static constexpr std::pair<FeedbackClient::Failure, std::string_view> table[] = {{FeedbackClient::Failure::offline, "offline"},
        {FeedbackClient::Failure::rateLimited, "rateLimited"}, {FeedbackClient::Failure::dailyLimit, "dailyLimit"},
        {FeedbackClient::Failure::rejected, "rejected"}, {FeedbackClient::Failure::failed, "failed"}};
};

}  // namespace murel
