#pragma once

#include "platform/WebEngine.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murel::testing {

// Preferences whose feature list and switchability the test chooses.
class FakeFeatureSwitches final : public FeatureSwitches {
public:
    FakeFeatureSwitches(std::vector<std::string> identifiers, bool canSwitch) : identifiers_(std::move(identifiers)), canSwitch_(canSwitch) {}

    std::vector<std::string> featureIdentifiers() const override { return identifiers_; }
    bool canSwitchFeatures() const override { return canSwitch_; }
    void setFeatureEnabled(std::string_view identifier, bool enabled) override { switched[std::string(identifier)] = enabled; }

    // Every feature switched so far, with its new state.
    std::map<std::string, bool> switched;

private:
    std::vector<std::string> identifiers_;
    bool canSwitch_;
};

class FakeContentRuleList final : public ContentRuleList {
public:
    explicit FakeContentRuleList(std::string identifier) : identifier_(std::move(identifier)) {}
    const std::string& identifier() const override { return identifier_; }

private:
    std::string identifier_;
};

// Compiles any JSON array; anything else fails with "invalid rule list". Completions are
// posted to the main queue.
class FakeContentRuleListStore final : public ContentRuleListStore {
public:
    void compile(std::string identifier, std::string encodedRules, CompileCompletion completion) override;

    struct Compilation {
        std::string identifier;
        std::string encodedRules;
    };
    std::vector<Compilation> compilations;
    // Makes the store answer with neither a list nor an error.
    bool answersNothing = false;
};

// A web view without a page: it records what the kit asks of it, and the test plays the page
// (messages), the engine (navigation questions) and the content process (its death).
class FakeWebView final : public WebView {
public:
    explicit FakeWebView(WebViewConfiguration configuration) : configuration(std::move(configuration)) {}

    void setNavigationDelegate(std::weak_ptr<NavigationDelegate> delegate) override { navigationDelegate = std::move(delegate); }
    void removeScriptMessageHandler(std::string_view name) override;
    void addContentRuleList(std::shared_ptr<ContentRuleList> list) override { ruleLists.push_back(std::move(list)); }
    void load(const URLRequest& request) override { loads.push_back(request); }
    void evaluateJavaScript(std::string script, EvaluationCompletion completion) override;
    void takeSnapshot(std::function<void(std::optional<Bytes> png)> completion) override;
    void removeFromSuperview() override { removedFromSuperview = true; }
    NativeView nativeView() const override { return {const_cast<FakeWebView*>(this)}; }

    // The page posts body to the handler name; the frame defaults to the stage's main frame.
    void postMessage(const JSONValue& body, std::optional<FrameInfo> frame = stageMainFrame(), const std::string& name = "murel");
    void postMessage(const nlohmann::json& body) { postMessage(*JSONValue::fromJSON(body)); }
    // The engine asks the delegate about a navigation; allow when there is no delegate.
    NavigationPolicy navigate(const NavigationAction& action);
    void terminateWebContent();
    // The engine reports that the page asked for could not be loaded.
    void failLoad(const std::string& description = "not found");

    // The commands the page received, in order: the JSON inside each
    // "window.murelStage && window.murelStage.receive(...)" script.
    std::vector<nlohmann::json> receivedCommands() const;

    static FrameInfo stageMainFrame() { return {true, {"murel-stage", "stage", std::nullopt}}; }

    WebViewConfiguration configuration;
    std::weak_ptr<NavigationDelegate> navigationDelegate;
    std::vector<std::string> removedHandlers;
    std::vector<std::shared_ptr<ContentRuleList>> ruleLists;
    std::vector<URLRequest> loads;
    std::vector<std::string> scripts;
    bool removedFromSuperview = false;
    // What evaluations and snapshots answer.
    std::optional<std::string> evaluationError;
    std::optional<Bytes> snapshot;
};

// Makes fake views and preferences; the test chooses the engine's features.
class FakeWebEngine final : public WebEngine {
public:
    std::shared_ptr<FeatureSwitches> makeFeatureSwitches() override;
    std::shared_ptr<WebView> makeWebView(const WebViewConfiguration& configuration) override;
    ContentRuleListStore& defaultContentRuleListStore() override { return store; }

    // Every view made, in order.
    std::vector<std::shared_ptr<FakeWebView>> views;
    FakeContentRuleListStore store;
    std::vector<std::string> featureIdentifiers {"PreferPageRenderingUpdatesNear60FPSEnabled"};
    bool canSwitchFeatures = true;
};

// Installs a fresh fake engine as the process's engine for the lifetime of a test.
class ScopedFakeWebEngine {
public:
    ScopedFakeWebEngine();
    ~ScopedFakeWebEngine();
    FakeWebEngine& operator*() { return *engine_; }
    FakeWebEngine* operator->() { return engine_.get(); }

private:
    std::shared_ptr<FakeWebEngine> engine_;
};

// One request of a custom scheme, recording its answer.
class FakeURLSchemeTask final : public URLSchemeTask {
public:
    explicit FakeURLSchemeTask(std::optional<std::string> url) : url_(std::move(url)) {}

    std::optional<std::string> requestURL() const override { return url_; }
    void respond(const HTTPResponse& response, Bytes body) override;
    void fail(URLError error) override;

    std::optional<HTTPResponse> response;
    Bytes body;
    std::optional<URLError> error;
    int answers = 0;

private:
    std::optional<std::string> url_;
};

}  // namespace murel::testing
