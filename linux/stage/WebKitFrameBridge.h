#pragma once

#include "support/JSONValue.h"

#include <optional>
#include <string>

typedef struct _JSCValue JSCValue;

namespace murel::Linux {

// Tells a view's main-frame messages from the others'. WebKitGTK's script message signal does
// not say which frame posted, so the view injects, into its top frame only and before any page
// script runs, a wrapper around the handlers' postMessage that tags the value with a secret of
// that view. A sub-frame keeps its own untouched handlers: its messages arrive untagged.
// (A same-origin sub-frame that calls the top frame's handler posts as the main frame, as
// it would on any engine that reports frames.)
class WebKitFrameBridge {
public:
    // A fresh random secret.
    WebKitFrameBridge();
    explicit WebKitFrameBridge(std::string secret) : secret_(std::move(secret)) {}

    // The user script that wraps the handlers of the top frame.
    std::string userScript() const;

    struct Message {
        // The posted value as JSON; null when it has no JSON form (a cycle, a function, too deep).
        JSONValue body;
        bool fromMainFrame = false;
    };
    // Unwraps a value received by a script message handler.
    Message unwrap(JSCValue* posted) const;

    static constexpr const char* secretKey = "murelFrameSecret";

private:
    std::string secret_;
};

}  // namespace murel::Linux
