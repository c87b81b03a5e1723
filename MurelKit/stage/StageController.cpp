/*
 * Builds the stage's web view and takes it apart again. makeWebView serves the stage directory
 * through the stage scheme, sends script messages and navigation through StageRelay instances that
 * hold the controller weakly, and then compiles the offline rule list. Only rulesCompiled loads
 * the page, and it does so once the list is installed. Navigation and message checks are static,
 * so a relay can apply them even after the controller is gone. tearDown clears the view and all
 * remembered state, so that the next makeWebView starts afresh.
 */
#include "stage/StageController.h"

#include "stage/HighRefresh.h"
#include "stage/StageSchemeHandler.h"
#include "support/Ascii.h"
#include "support/MurelKit.h"
#include "support/URL.h"

namespace murel {

// The view's script message handler or its navigation delegate, holding the controller weakly:
// a released controller is simply not called. The view keeps its message handler strongly and
// the controller keeps the delegate, so each role gets an instance of its own.
class StageRelay final : public ScriptMessageHandler, public NavigationDelegate {
public:
    // Every call through target_ is preceded by locking alive_, so target_ is only dereferenced
    // while the token taken here is still alive.
    explicit StageRelay(StageController& target) : alive_(target.liveness_.token()), target_(&target) {}

    void didReceiveScriptMessage(const ScriptMessage& message) override
    {
        // The origin check runs before the liveness check, so a foreign message is logged even
        // when the controller is already gone.
        if (!StageController::acceptsMessage(message)) {
            MurelKit::logger("Stage").error("message from outside the stage page dropped");
            return;
        }
        if (alive_.lock())
            target_->handleMessageBody(message.body);
    }

    // The policy needs no controller state, so it is decided without checking alive_.
    NavigationPolicy decidePolicy(const NavigationAction& action) override { return StageController::navigationPolicy(action); }

    void webContentProcessDidTerminate() override
    {
        if (alive_.lock())
            target_->handleWebContentTermination();
    }

    void mainFrameLoadDidFail(const std::string& description) override
    {
        if (alive_.lock())
            target_->handlePageLoadFailure(description);
    }

private:
    std::weak_ptr<char> alive_;
    StageController* target_;
};

StageController::StageController(std::filesystem::path stageDirectory, Options options, WebEngine& engine)
    : now([] { return mainScheduler().now(); })
    , stageDirectory_(std::move(stageDirectory))
    , unlockHighRefresh_(options.unlockHighRefresh)
    , ignoresWindowOcclusion_(options.ignoresWindowOcclusion)
    , engine_(engine)
    , log_(MurelKit::logger("Stage"))
    , lookGuard_(std::move(options.lookGuard))
{
}

StageController::~StageController() = default;

std::shared_ptr<WebView> StageController::makeWebView()
{
    // Repeat calls return the same view; after tearDown webView_ is null and a new view is built.
    if (webView_)
        return webView_;

    WebViewConfiguration configuration;
    configuration.javaScriptCanOpenWindowsAutomatically = false;
    configuration.preferences = engine_.makeFeatureSwitches();
    configuration.urlSchemeHandlers.emplace(StageSchemeHandler::scheme, std::make_shared<StageSchemeHandler>(stageDirectory_));
    configuration.scriptMessageHandlers.emplace(messageHandlerName, std::make_shared<StageRelay>(*this));
    if (unlockHighRefresh_) {
        // Setting highRefreshUnlocked_ notifies observers, who may destroy the controller, so the
        // token is taken first and checked before any member is touched again.
        std::weak_ptr<char> alive = liveness_.token();
        // Without engine preferences the unlock is not attempted and the flag reads false.
        highRefreshUnlocked_.set(configuration.preferences && HighRefresh::unlock(*configuration.preferences));
        if (alive.expired())
            return nullptr;  // an observer dropped the stage
    }
    configuration.keepsRunningWhenHidden = ignoresWindowOcclusion_;
    configuration.acceptsDrops = false;

    auto view = engine_.makeWebView(configuration);
    navigationRelay_ = std::make_shared<StageRelay>(*this);
    view->setNavigationDelegate(navigationRelay_);
    // webView_ is set before the compile starts, so rulesCompiled can tell this view from one made
    // later.
    webView_ = view;

    // The completion holds the controller and the view weakly and does nothing if either is gone;
    // the page is loaded only from rulesCompiled, so it never loads without the rules.
    engine_.defaultContentRuleListStore().compile(std::string(ruleListIdentifier), offlineRules,
        [alive = liveness_.token(), this, weakView = std::weak_ptr(view)](std::shared_ptr<ContentRuleList> list, std::optional<std::string> errorDescription) {
            auto view = weakView.lock();
            if (!alive.lock() || !view)
                return;
            rulesCompiled(view, std::move(list), std::move(errorDescription));
        });
    return view;
}

void StageController::rulesCompiled(const std::shared_ptr<WebView>& view, std::shared_ptr<ContentRuleList> list, std::optional<std::string> errorDescription)
{
    // A view that was torn down meanwhile is not this stage any more: its rules must not mark
    // the current view as protected, nor its failure reach the owner.
    if (view != webView_)
        return;
    if (list) {
        view->addContentRuleList(std::move(list));
        rulesInstalled_ = true;
        loadPage();
        return;
    }
    // The failure is still reported when the engine returns neither a list nor a description.
    std::string description = errorDescription.value_or("no rule list returned");
    // Setting lastError_ notifies observers who may drop the controller, so fail is reached only
    // if the token is still alive.
    std::weak_ptr<char> alive = liveness_.token();
    lastError_.set("offline rules: " + description);
    if (alive.expired())
        return;
    log_.error("offline rules failed, stage not loaded: {}", description);
    fail(Failure::offlineRules, description);
}

// A failed or timed-out load comes back through the navigation relay as handlePageLoadFailure.
void StageController::loadPage() { webView_->load(URLRequest {std::string(pageURL), pageLoadTimeout}); }

NavigationPolicy StageController::navigationPolicy(const NavigationAction& action)
{
    bool allowed = false;
    // A navigation with no URL, or one aimed at a subframe, is refused.
    if (action.url && action.target == NavigationTarget::mainFrame) {
        auto url = URL::parse(*action.url);
        // The path is compared after percent decoding, so "/index%2Ehtml" passes like
        // "/index.html", while "/other.html" is cancelled.
        allowed = url && StageSchemeHandler::serves(*url) && percentDecoded(url->path) == "/index.html";
    }
    if (allowed)
        return NavigationPolicy::allow;
    MurelKit::logger("Stage").error("navigation refused");
    return NavigationPolicy::cancel;
}

bool StageController::acceptsMessage(const ScriptMessage& message)
{
    // A message with no frame info is refused; protocol and host are lowered before comparing, so
    // letter case alone does not reject a message.
    return message.frame && message.frame->isMainFrame && Ascii::lowered(message.frame->securityOrigin.protocol) == StageSchemeHandler::scheme
        && Ascii::lowered(message.frame->securityOrigin.host) == StageSchemeHandler::host;
}

void StageController::tearDown()
{
    // Ends any open guard mark while the lookGuard still has a play to close.
    endGuardedPlay();
    if (webView_) {
        // The handler and delegate are detached first, so the departing view delivers nothing more
        // to this controller.
        webView_->removeScriptMessageHandler(messageHandlerName);
        webView_->setNavigationDelegate({});
    }
    navigationRelay_.reset();
    // webView_ is already null when removeFromSuperview runs, so any callback it triggers sees no
    // view.
    if (auto view = std::exchange(webView_, nullptr))
        view->removeFromSuperview();
    rulesInstalled_ = false;
    pending_.clear();
    lastQuality_.reset();
    lastPlay_.reset();
    lastTransport_.reset();
    lastGlass_.reset();
    lastArea_.reset();
    // The crash dates and load count are cleared, so a rebuilt stage starts with its full
    // allowance of reloads.
    crashDates_.clear();
    failedLoads_ = 0;
    // Last: an observer may drop the controller.
    isReady_.set(false);
}

void StageController::emit(const StageEvent& event)
{
    // A copy, so that a handler that replaces itself or releases the controller is safe.
    if (auto handler = onEvent)
        handler(event);
}

// Copies the handler for the same reason as emit.
void StageController::fail(Failure failure, const std::string& description)
{
    if (auto handler = onFailure)
        handler(failure, description);
}

}  // namespace murel
