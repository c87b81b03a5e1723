#pragma once

// What one web view is made with: preferences, custom scheme handlers and script message
// handlers, plus the facts the engine gives about the frame that posted a message.

#include "support/JSONValue.h"
#include "platform/FeatureSwitches.h"
#include "platform/URLSchemeHandler.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace murel {

// Where a frame's document came from.
struct SecurityOrigin {
    std::string protocol;  // without ":" ("murel-stage")
    std::string host;
    std::optional<int> port;

    bool operator==(const SecurityOrigin&) const = default;
};

// What the engine can say about the frame that posted a message or is being navigated.
struct FrameInfo {
    bool isMainFrame = false;
    SecurityOrigin securityOrigin;

    bool operator==(const FrameInfo&) const = default;
};

// A message a page posted to a named script message handler.
struct ScriptMessage {
    std::string name;
    // The posted value as JSON, depth-bounded by the engine (JSONValue::maximumDepth).
    JSONValue body;
    // Absent when the engine cannot tell which frame posted it: receivers treat that as a
    // stranger's message.
    std::optional<FrameInfo> frame;

    bool operator==(const ScriptMessage&) const = default;
};

// Receives the messages posted to one handler name. The view keeps it strongly (and alive
// while it delivers a message, so a handler may remove itself), so it must hold its own target
// weakly. Main thread only.
class ScriptMessageHandler {
public:
    virtual ~ScriptMessageHandler() = default;
    virtual void didReceiveScriptMessage(const ScriptMessage& message) = 0;
};

// Everything a web view is made with; a plain value read once by WebEngine::makeWebView.
struct WebViewConfiguration {
    // Preferences made by WebEngine::makeFeatureSwitches, switched before the view is made;
    // null means the engine's defaults.
    std::shared_ptr<FeatureSwitches> preferences;
    bool javaScriptCanOpenWindowsAutomatically = false;
    // Keep rendering and running timers while the window is hidden, covered or inactive.
    bool keepsRunningWhenHidden = false;
    // Whether the view takes dragged files or text.
    bool acceptsDrops = true;
    // Handlers of custom URL schemes, by scheme ("murel-stage").
    std::map<std::string, std::shared_ptr<URLSchemeHandler>> urlSchemeHandlers;
    // Script message handlers by name: a page posts with
    // window.webkit.messageHandlers.<name>.postMessage(value).
    std::map<std::string, std::shared_ptr<ScriptMessageHandler>> scriptMessageHandlers;
};

}  // namespace murel
