/*
 * Sends a FeedbackReport's JSON as one HTTPS POST through libcurl and turns the exchange into
 * success or a single FeedbackClient::Error. send checks the endpoint's scheme and builds a fresh
 * easy handle with JSON headers. It wires in two callbacks: collect gathers the reply into a Reply
 * up to maximumReplyBytes, and watch aborts the transfer through a Watchdog when the byte count
 * stops moving for the session's timeout. A transport failure becomes offline unless the reply cap
 * was the only cause; otherwise outcome maps the status and body to the result. Global curl
 * initialisation happens once per process, before the first handle is made.
 */
#include "services/FeedbackClient.h"

#include "murel/BuildConfig.h"
#include "support/JSONValue.h"

#include <curl/curl.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace murel {

namespace {

// Lets unique_ptr release the easy handle with curl_easy_cleanup on every exit path, including
// each throw in send.
struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
// Frees the whole header list, including nodes appended after creation, because send re-seats the
// pointer after each append.
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// A function-local static runs curl_global_init once even under concurrent first calls; the stored
// result only forces that single call, and a failed init is not reported here.
void initialiseCurlOnce()
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

// Filled by collect; overflowed records that the size cap stopped the transfer, which send treats
// differently from a network failure.
struct Reply {
    std::string body;
    bool overflowed = false;
};

// Ends a transfer once no byte has moved for the idle limit.
struct Watchdog {
    // The longest stretch allowed without any byte moving.
    std::chrono::steady_clock::duration limit;
    std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
    // Sum of downloaded and uploaded bytes at the previous progress call; any change counts as
    // movement.
    curl_off_t lastTotal = 0;
};

// Progress callback: a change in the combined byte count resets the idle clock, otherwise a
// nonzero return once more than limit has passed makes libcurl abort. Example with a 30 s limit:
// counts stuck from 10 s on return 1 at the first call after 40 s. The expected totals are
// ignored, so bodies of unknown length behave the same.
int watch(void* context, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal, curl_off_t uploaded)
{
    auto* watchdog = static_cast<Watchdog*>(context);
    auto now = std::chrono::steady_clock::now();
    if (downloaded + uploaded != watchdog->lastTotal) {
        watchdog->lastTotal = downloaded + uploaded;
        watchdog->lastMove = now;
        return 0;
    }
    return now - watchdog->lastMove > watchdog->limit ? 1 : 0;
}

// Write callback: appends each chunk unless it would push the body past maximumReplyBytes; then it
// flags overflow and returns 0, a short count libcurl treats as a write error. Example: with
// 65,000 bytes held, a 1,000-byte chunk gives 66,000 > 65,536, so none of it is kept.
size_t collect(char* data, size_t size, size_t count, void* context)
{
    auto* reply = static_cast<Reply*>(context);
    size_t length = size * count;
    if (reply->body.size() + length > FeedbackClient::maximumReplyBytes) {
        reply->overflowed = true;
        return 0;  // ends the transfer
    }
    reply->body.append(data, length);
    return length;
}

bool startsWithHTTPS(std::string_view endpoint)
{
    constexpr std::string_view scheme = "https://";
    if (endpoint.size() <= scheme.size())
        return false;
    for (size_t index = 0; index < scheme.size(); ++index)
        if (std::tolower(static_cast<unsigned char>(endpoint[index])) != scheme[index])
            return false;
    return true;
}

}  // namespace

// The message is "feedback: " plus the failure's raw name from its RawValues table, e.g.
// "feedback: rateLimited".
FeedbackClient::Error::Error(Failure failure) : std::runtime_error(std::string("feedback: ") + std::string(rawValue(failure))), failure(failure) {}

FeedbackClient::FeedbackClient() : FeedbackClient(productionEndpoint(), Session {}) {}

FeedbackClient::FeedbackClient(std::string endpoint, Session session) : endpoint_(std::move(endpoint)), session_(std::move(session)) {}

std::string FeedbackClient::productionEndpoint() { return std::string("https://") + build::feedbackHost + "/api/feedback"; }

// Only a 2xx whose JSON has an "ok" member that is boolean true succeeds; an unparsable body, a
// missing "ok" or ok false give failed. A 429 is dailyLimit when "error" is exactly the string
// "daily-limit", and rateLimited otherwise, even with an empty body. 400 is rejected; every other
// status, including 0 when no response arrived, is failed.
std::optional<FeedbackClient::Failure> FeedbackClient::outcome(long status, std::string_view body)
{
    if (status >= 200 && status <= 299) {
        std::optional<JSONValue> reply = JSONValue::parse(body);
        const JSONValue* ok = reply ? reply->member("ok") : nullptr;
        if (ok && ok->boolValue() && *ok->boolValue())
            return std::nullopt;
        return Failure::failed;
    }
    if (status == 429) {
        std::optional<JSONValue> reply = JSONValue::parse(body);
        const JSONValue* error = reply ? reply->member("error") : nullptr;
        if (error && error->stringValue() && *error->stringValue() == "daily-limit")
            return Failure::dailyLimit;
        return Failure::rateLimited;
    }
    if (status == 400)
        return Failure::rejected;
    return Failure::failed;
}

void FeedbackClient::send(const FeedbackReport& report) const
{
    // Non-HTTPS endpoints are refused before any network work; CURLOPT_PROTOCOLS_STR below holds
    // the same rule at the transport level.
    if (!startsWithHTTPS(endpoint_))
        throw Error(Failure::failed);
    initialiseCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        throw Error(Failure::failed);
    std::unique_ptr<curl_slist, HeaderListDeleter> headers(curl_slist_append(nullptr, "Content-Type: application/json"));
    // Without this header curl would wait for a "100 Continue" before sending a large body.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    std::string body = report.json();
    Reply reply;
    // Connect timeout in whole seconds: the session timeout rounded to nearest and never below 1,
    // so 0.4 s still allows one second.
    long idleSeconds = std::max(1L, std::lround(session_.timeout.count()));

    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, endpoint_.c_str());
    // With redirects not followed, a redirect response comes back as its own status and outcome
    // judges it as failed.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Replaces only the trusted authority bundle; peer and host checks set above stay on.
    if (session_.certificateAuthorityFile)
        curl_easy_setopt(handle, CURLOPT_CAINFO, session_.certificateAuthorityFile->c_str());
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    // Keeps libcurl from using signals for its timeouts, which matters because send runs on worker
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, idleSeconds);
    // Built right before the transfer, so its idle clock starts here and also covers name lookup
    // and connecting.
    Watchdog watchdog {std::chrono::duration_cast<std::chrono::steady_clock::duration>(session_.timeout)};
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, watch);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &watchdog);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    // POSTFIELDS does not copy the data, so body must outlive curl_easy_perform; as a local of
    // this call it does.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);

    CURLcode result = curl_easy_perform(handle);
    // An aborted write from collect also makes perform fail; that exchange still has a status and
    // is judged by outcome rather than called offline.
    if (result != CURLE_OK && !reply.overflowed)
        throw Error(Failure::offline);
    // Stays 0 when no response code was received.
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // An oversized reply reads as an unreadable body.
    if (std::optional<Failure> failure = outcome(status, reply.overflowed ? std::string_view() : std::string_view(reply.body)))
        throw Error(*failure);
}

}  // namespace murel
