#pragma once

#include "linux/base/GLibOwnership.h"
#include "platform/URLSchemeHandler.h"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace murel::Linux {

// One request of a custom scheme, answered through WebKitGTK's scheme response.
class WebKitSchemeTask final : public URLSchemeTask {
public:
    explicit WebKitSchemeTask(::WebKitURISchemeRequest* request);

    std::optional<std::string> requestURL() const override;
    void respond(const HTTPResponse& response, Bytes body) override;
    void fail(URLError error) override;

private:
    GObjectRef<::WebKitURISchemeRequest> request_;
    bool answered_ = false;
};

}  // namespace murel::Linux
