/*
 * Implements the web-engine fakes: compilations, script evaluations and snapshots answer later
 * through the main scheduler, while page messages, navigation questions and load failures go
 * straight to the registered handler or delegate. FakeWebEngine keeps every view it makes, and
 * ScopedFakeWebEngine installs a fresh engine for the process and removes it again.
 */
#include "fakes/FakeWebView.h"

#include <algorithm>

namespace murel::testing {

void FakeContentRuleListStore::compile(std::string identifier, std::string encodedRules, CompileCompletion completion)
{
    compilations.push_back({identifier, encodedRules});
    // Validity is fixed now from the text: "[]" compiles, "{}" parses but is not an array so it
    // fails, and answersNothing overrides both.
    bool valid = !answersNothing && nlohmann::json::accept(encodedRules) && nlohmann::json::parse(encodedRules).is_array();
    bool nothing = answersNothing;
    // The answer is posted, not immediate, so a test must run the main scheduler before the
    // completion fires.
    mainScheduler().post([identifier, valid, nothing, completion = std::move(completion)] {
        if (valid)
            completion(std::make_shared<FakeContentRuleList>(identifier), std::nullopt);
        else if (nothing)
            completion(nullptr, std::nullopt);
        else
            completion(nullptr, "invalid rule list");
    });
}

void FakeWebView::removeScriptMessageHandler(std::string_view name)
{
    removedHandlers.emplace_back(name);
    configuration.scriptMessageHandlers.erase(std::string(name));
}

void FakeWebView::evaluateJavaScript(std::string script, EvaluationCompletion completion)
{
    scripts.push_back(std::move(script));
    // The error is captured at call time, so changing evaluationError later affects only later
    // evaluations; a null completion is skipped.
    mainScheduler().post([error = evaluationError, completion = std::move(completion)] {
        if (completion)
            completion(error);
    });
}

void FakeWebView::takeSnapshot(std::function<void(std::optional<Bytes> png)> completion)
{
    mainScheduler().post([png = snapshot, completion = std::move(completion)] { completion(png); });
}

void FakeWebView::postMessage(const JSONValue& body, std::optional<FrameInfo> frame, const std::string& name)
{
    auto handler = configuration.scriptMessageHandlers.find(name);
    if (handler == configuration.scriptMessageHandlers.end())
        return;
    // Copies the handler pointer so the handler stays alive even if it removes itself while
    // handling the message.
    auto keptAlive = handler->second;
    keptAlive->didReceiveScriptMessage({name, body, std::move(frame)});
}

NavigationPolicy FakeWebView::navigate(const NavigationAction& action)
{
    auto delegate = navigationDelegate.lock();
    // With no live delegate, every navigation is allowed.
    return delegate ? delegate->decidePolicy(action) : NavigationPolicy::allow;
}

void FakeWebView::terminateWebContent()
{
    if (auto delegate = navigationDelegate.lock())
        delegate->webContentProcessDidTerminate();
}

void FakeWebView::failLoad(const std::string& description)
{
    if (auto delegate = navigationDelegate.lock())
        delegate->mainFrameLoadDidFail(description);
}

std::vector<nlohmann::json> FakeWebView::receivedCommands() const
{
    // Only scripts of exactly this shape count as commands; all other scripts are skipped.
    static constexpr std::string_view prefix = "window.murelStage && window.murelStage.receive(";
    std::vector<nlohmann::json> commands;
    for (const std::string& script : scripts) {
        if (!script.starts_with(prefix) || !script.ends_with(')'))
            continue;
        // Parses the text between the prefix and the final parenthesis: the prefix followed by
        // {"a":1}) yields {"a":1}.
        commands.push_back(nlohmann::json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1)));
    }
    return commands;
}

std::shared_ptr<FeatureSwitches> FakeWebEngine::makeFeatureSwitches()
{
    return std::make_shared<FakeFeatureSwitches>(featureIdentifiers, canSwitchFeatures);
}

std::shared_ptr<WebView> FakeWebEngine::makeWebView(const WebViewConfiguration& configuration)
{
    auto view = std::make_shared<FakeWebView>(configuration);
    views.push_back(view);
    return view;
}

ScopedFakeWebEngine::ScopedFakeWebEngine() : engine_(std::make_shared<FakeWebEngine>()) { installWebEngine(engine_); }

// Uninstalls on destruction so a later test does not reach this engine.
ScopedFakeWebEngine::~ScopedFakeWebEngine() { installWebEngine(nullptr); }

void FakeURLSchemeTask::respond(const HTTPResponse& answer, Bytes bytes)
{
    // Only the first respond or fail is kept, but answers counts every call, so a test can detect
    // a second answer.
    if (answers++ > 0)
        return;
    response = answer;
    body = std::move(bytes);
}

void FakeURLSchemeTask::fail(URLError failure)
{
    if (answers++ > 0)
        return;
    error = failure;
}

}  // namespace murel::testing
