#pragma once

// A custom URL scheme served by the kit: the handler (one per scheme and view) and the
// task (one request) it answers.

#include "support/Bytes.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace murel {

// Why a request of a custom scheme failed (the codes of the URL error domain).
enum class URLError { badURL, fileDoesNotExist };

using HTTPHeaders = std::map<std::string, std::string>;

struct HTTPResponse {
    int statusCode = 200;
    std::string httpVersion = "HTTP/1.1";
    HTTPHeaders headers;

    bool operator==(const HTTPResponse&) const = default;
};

// One request a web view makes for a URL of a custom scheme. It is answered exactly once,
// by respond or fail; later answers are ignored. Main thread only.
class URLSchemeTask {
public:
    virtual ~URLSchemeTask() = default;

    // The request's URL as the engine wrote it; absent when the request has none.
    virtual std::optional<std::string> requestURL() const = 0;
    // Answers with the response for the request's URL and the whole body, and finishes.
    virtual void respond(const HTTPResponse& response, Bytes body) = 0;
    virtual void fail(URLError error) = 0;
};

// Serves one custom scheme to the web views whose configuration names it. The engine may
// register a scheme once per process; it routes each request to the handler of the view that
// made it. Both calls arrive on the main thread.
class URLSchemeHandler {
public:
    virtual ~URLSchemeHandler() = default;

    virtual void start(std::shared_ptr<URLSchemeTask> task) = 0;
    // The engine no longer wants the answer (the page went away).
    virtual void stop(std::shared_ptr<URLSchemeTask> task) = 0;
};

}  // namespace murel
