/*
 * Drives the real WebKitGTK engine through the WebView, WebEngine and ContentRuleListStore
 * interfaces, checking each promise in a live page. The fixture puts each view in a GTK toplevel
 * window of its own, with a TestSchemeHandler of its own registered for the murel-test scheme. It
 * keeps windows, views and handlers alive until TearDown, which drops the views before destroying
 * the windows. Pages are loaded and then awaited by polling WebKit's loading state with runUntil.
 * Scripts run through callInPage, and its JSON-encoded result is compared as text. The recording
 * handler and delegate only collect what the engine hands them, so that each test can count and
 * compare afterwards.
 */
#include "E2ESupport.h"

#include "stage/StageController.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

namespace murel::testing {
namespace {

// The scheme every fixture view registers its handler under.
constexpr const char* testScheme = "murel-test";

// Serves a small page without a content security policy (so that only the rule list stands
// between the page and the network), answers "/missing" with an error and never answers
// "/hang".
class TestSchemeHandler final : public URLSchemeHandler {
public:
    explicit TestSchemeHandler(std::string text) : text_(std::move(text)) {}

    void start(std::shared_ptr<URLSchemeTask> task) override
    {
        // A task without a URL is treated as an empty one, which falls through to the page branch.
        std::string url = task->requestURL().value_or("");
        requests.push_back(url);
        if (url.ends_with("/missing")) {
            // Answered with an error: the "missing page" case and the fetch of "missing" count on
            // it.
            task->fail(URLError::fileDoesNotExist);
        } else if (url.ends_with("/hang")) {
            // Keeping the task here leaves the request open. A test can answer it later, as
            // ViewDestroyedWithWorkInFlight does.
            held.push_back(std::move(task));
        } else {
            std::string page = "<!doctype html><html><body><p>" + text_ + "</p></body></html>";
            // X-Test echoes the handler's text, so a fetch can tell which view's handler answered
            // it.
            task->respond({200, "HTTP/1.1", {{"Content-Type", "text/html; charset=utf-8"}, {"X-Test", text_}}}, bytesOf(page));
        }
    }
    void stop(std::shared_ptr<URLSchemeTask>) override {}

    std::vector<std::string> requests;
    std::vector<std::shared_ptr<URLSchemeTask>> held;

private:
    std::string text_;
};

class RecordingMessageHandler final : public ScriptMessageHandler {
public:
    // Messages are stored in arrival order; the tests index them by their posting order.
    void didReceiveScriptMessage(const ScriptMessage& message) override { messages.push_back(message); }
    std::vector<ScriptMessage> messages;
};

class RecordingNavigationDelegate final : public NavigationDelegate {
public:
    NavigationPolicy decidePolicy(const NavigationAction& action) override
    {
        actions.push_back(action);
        // Every navigation is allowed, so recording it never changes the load.
        return NavigationPolicy::allow;
    }
    void webContentProcessDidTerminate() override { ++terminations; }
    void mainFrameLoadDidFail(const std::string& description) override { loadFailures.push_back(description); }

    std::vector<NavigationAction> actions;
    int terminations = 0;
    std::vector<std::string> loadFailures;
};

// Views of the real engine, each in a window of its own, serving the test scheme.
class WebKitEngineE2ETest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The views are released before their windows are destroyed.
        views_.clear();
        for (GtkWidget* window : windows_)
            gtk_widget_destroy(window);
    }

    std::shared_ptr<WebView> makeView(const std::string& text, WebViewConfiguration configuration = {})
    {
        auto handler = std::make_shared<TestSchemeHandler>(text);
        // Each view gets a new handler, so requests show up only in the handler of the view that
        // made them.
        configuration.urlSchemeHandlers.emplace(testScheme, handler);
        auto view = e2eEngine().makeWebView(configuration);
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
        // The native handle is the WebKitWebView widget; it is shown inside a real window.
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view->nativeView().handle));
        gtk_widget_show_all(window);
        windows_.push_back(window);
        views_.push_back(view);
        handlers_.push_back(handler);
        return view;
    }

    static ::WebKitWebView* webKitView(const std::shared_ptr<WebView>& view) { return WEBKIT_WEB_VIEW(view->nativeView().handle); }

    // Loads the test page and waits until it is there.
    static bool loadPage(const std::shared_ptr<WebView>& view, const std::string& url = std::string(testScheme) + "://host/page.html")
    {
        view->load({url, Duration(60)});
        // Done only when loading has stopped and a URI is set.
        return runUntil([&] { return !webkit_web_view_is_loading(webKitView(view)) && webkit_web_view_get_uri(webKitView(view)); });
    }

    std::shared_ptr<ContentRuleList> compileRules(const std::string& rules, std::optional<std::string>* error = nullptr)
    {
        std::shared_ptr<ContentRuleList> compiled;
        bool answered = false;
        // The completion sets flags in this frame. The runUntil below keeps the frame alive until
        // it has run.
        e2eEngine().defaultContentRuleListStore().compile("e2e-rules", rules, [&](std::shared_ptr<ContentRuleList> list, std::optional<std::string> description) {
            compiled = std::move(list);
            if (error)
                *error = std::move(description);
            answered = true;
        });
        // The compiler must answer later from the main loop, never inside compile itself.
        EXPECT_FALSE(answered) << "the completion ran inside the call";
        EXPECT_TRUE(runUntil([&] { return answered; }));
        return compiled;
    }

    std::vector<GtkWidget*> windows_;
    std::vector<std::shared_ptr<WebView>> views_;
    std::vector<std::shared_ptr<TestSchemeHandler>> handlers_;
};

TEST_F(WebKitEngineE2ETest, RuleListAloneKeepsThePageOffTheNetwork)
{
    // The stage's own blocking rules, compiled under the name checked next.
    auto rules = compileRules(std::string(StageController::networkBlockRules));
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->identifier(), "e2e-rules");
    auto blocked = makeView("blocked");
    blocked->addContentRuleList(rules);
    auto open = makeView("open");
    ASSERT_TRUE(loadPage(blocked));
    ASSERT_TRUE(loadPage(open));

    ConnectionCounter server;
    // The page's fetch settles to 'loaded' or 'failed' instead of throwing.
    std::string fetch = "return await fetch('http://127.0.0.1:" + std::to_string(server.port()) + "/').then(() => 'loaded', () => 'failed');";
    EXPECT_EQ(callInPage(webKitView(blocked), fetch), "\"failed\"");
    runFor(Duration(0.2));
    // A connection counter at zero shows the block happened before any socket was opened. Without
    // it, the rejection could have come from the server.
    EXPECT_EQ(server.connections(), 0);
    // The same request from a page without the rules does reach the port (and waits there
    // for an answer that never comes).
    callInPage(webKitView(open), "fetch('http://127.0.0.1:" + std::to_string(server.port()) + "/'); return true;");
    EXPECT_TRUE(runUntil([&] { return server.connections() > 0; }, Duration(5)));

    std::optional<std::string> error;
    // Compiling text that is not a rule list returns no list and a non-empty error description.
    EXPECT_EQ(compileRules("not a rule list", &error), nullptr);
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->empty());
}

TEST_F(WebKitEngineE2ETest, SchemeRequestsReachTheHandlerOfTheirOwnView)
{
    auto first = makeView("first");
    auto second = makeView("second");
    ASSERT_TRUE(loadPage(first));
    ASSERT_TRUE(loadPage(second));
    EXPECT_EQ(callInPage(webKitView(first), "return document.body.textContent;"), "\"first\"");
    EXPECT_EQ(callInPage(webKitView(second), "return document.body.textContent;"), "\"second\"");
    // Each handler saw only its own view's page load.
    EXPECT_EQ(handlers_[0]->requests, std::vector<std::string> {"murel-test://host/page.html"});
    EXPECT_EQ(handlers_[1]->requests, std::vector<std::string> {"murel-test://host/page.html"});

    std::string requests = "const answer = async path => fetch(path).then(response => response.headers.get('X-Test'), () => 'failed');"
                           "return [await answer('other'), await answer('missing')];";
    // A relative "other" resolves against the page and returns the second view's X-Test. "missing"
    // makes the handler fail, so the fetch rejects.
    EXPECT_EQ(callInPage(webKitView(second), requests), "[\"second\",\"failed\"]");

    // A view whose configuration does not name the scheme gets no answer from another's handler.
    WebViewConfiguration bare;
    // Made straight from the engine with no scheme handler; it gets no window.
    auto stranger = e2eEngine().makeWebView(bare);
    views_.push_back(stranger);
    stranger->load({"murel-test://host/page.html", Duration(60)});
    // The result is not asserted: the load may end by failing, and either way it must not reach a
    // handler.
    runUntil([&] { return !webkit_web_view_is_loading(webKitView(stranger)); }, Duration(5));
    EXPECT_EQ(handlers_[0]->requests.size(), 1u);
    // The second handler's three requests are page.html, other and missing. Neither count grew
    // from the stranger's load.
    EXPECT_EQ(handlers_[1]->requests.size(), 3u);
}

TEST_F(WebKitEngineE2ETest, ScriptMessagesCarryTheirFrameAndABoundedJSONBody)
{
    auto handler = std::make_shared<RecordingMessageHandler>();
    WebViewConfiguration configuration;
    configuration.scriptMessageHandlers.emplace("probe", handler);
    auto view = makeView("messages", configuration);
    ASSERT_TRUE(loadPage(view));

    // Posts a plain object, a cycle, arrays nested 600 deep, a message from a sub-frame and
    // finally 'last', whose arrival marks the end.
    std::string posts = "const post = value => window.webkit.messageHandlers.probe.postMessage(value);"
                        "post({list: [1, 'x', null, true]});"
                        "const cycle = {}; cycle.self = cycle; post(cycle);"
                        "let deep = []; for (let level = 0; level < 600; level++) deep = [deep]; post(deep);"
                        "const frame = document.createElement('iframe'); document.body.appendChild(frame);"
                        "await new Promise(resolve => setTimeout(resolve, 50));"
                        "frame.contentWindow.webkit.messageHandlers.probe.postMessage({from: 'subframe'});"
                        "post('last'); return true;";
    EXPECT_EQ(callInPage(webKitView(view), posts), "true");
    ASSERT_TRUE(runUntil([&] { return !handler->messages.empty() && handler->messages.back().body == JSONValue("last"); }));
    // Five posts, five messages: none is dropped, even when its body cannot be kept.
    ASSERT_EQ(handler->messages.size(), 5u);

    // The main frame is identified by scheme and host, with no port.
    FrameInfo mainFrame {true, {"murel-test", "host", std::nullopt}};
    EXPECT_EQ(handler->messages[0].name, "probe");
    EXPECT_EQ(handler->messages[0].frame, mainFrame);
    EXPECT_EQ(handler->messages[0].body, *JSONValue::parse(R"({"list": [1, "x", null, true]})"));
    // Values with no bounded JSON form arrive as null, still from the main frame.
    EXPECT_EQ(handler->messages[1].body, JSONValue());
    EXPECT_EQ(handler->messages[1].frame, mainFrame);
    // The 600-level nesting also comes through as null.
    EXPECT_EQ(handler->messages[2].body, JSONValue());
    // The sub-frame's message is untagged: no frame is named.
    EXPECT_EQ(handler->messages[3].frame, std::nullopt);
    EXPECT_EQ(handler->messages[3].body, *JSONValue::parse(R"({"from": "subframe"})"));

    // Removing the handler takes it out of window.webkit.messageHandlers. No further messages
    // arrive.
    view->removeScriptMessageHandler("probe");
    EXPECT_EQ(callInPage(webKitView(view), "return typeof (window.webkit && window.webkit.messageHandlers.probe);"), "\"undefined\"");
    EXPECT_EQ(handler->messages.size(), 5u);
}

TEST_F(WebKitEngineE2ETest, EvaluationReportsWhatFailedAndNothingElse)
{
    auto view = makeView("scripts");
    ASSERT_TRUE(loadPage(view));
    // Each case gives a script and the text its error must contain; no error is expected where
    // errorContains is null.
    struct Case {
        const char* name;
        const char* script;
        const char* errorContains;  // null: no error
    } cases[] = {
        {"plain value", "1 + 1", nullptr},
        {"no value", "undefined", nullptr},
        {"value without a JSON form", "Promise.resolve(3)", nullptr},
        {"thrown error", "throw new Error('boom')", "boom"},
        {"syntax error", "this is not script (", "SyntaxError"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        bool answered = false;
        std::optional<std::string> error;
        view->evaluateJavaScript(test.script, [&](std::optional<std::string> description) {
            error = std::move(description);
            answered = true;
        });
        // The completion must never run during the call.
        EXPECT_FALSE(answered);
        ASSERT_TRUE(runUntil([&] { return answered; }));
        if (test.errorContains) {
            ASSERT_TRUE(error.has_value());
            EXPECT_NE(error->find(test.errorContains), std::string::npos) << *error;
        } else {
            // A promise result counts as no error, even though it has no JSON form.
            EXPECT_EQ(error, std::nullopt);
        }
    }
}

TEST_F(WebKitEngineE2ETest, NavigationsAndTerminationReachTheDelegate)
{
    auto view = makeView("navigation");
    auto delegate = std::make_shared<RecordingNavigationDelegate>();
    view->setNavigationDelegate(delegate);
    ASSERT_TRUE(loadPage(view));
    ASSERT_FALSE(delegate->actions.empty());
    EXPECT_EQ(delegate->actions.front(), (NavigationAction {"murel-test://host/page.html", NavigationTarget::mainFrame}));

    // Kills the page's web process directly.
    webkit_web_view_terminate_web_process(webKitView(view));
    // Checked with no waiting: the delegate heard of the crash before the terminate call returned.
    EXPECT_EQ(delegate->terminations, 1);
    // The same view loads again afterwards, in a new web process.
    ASSERT_TRUE(loadPage(view, "murel-test://host/again.html"));
    EXPECT_EQ(callInPage(webKitView(view), "return location.pathname;"), "\"/again.html\"");
}

// The handler never answers "/hang": only the timeout ends such a load. Its clock starts when the
// request goes out, not while the web process is still starting (a timeout of 0 shows it).
TEST_F(WebKitEngineE2ETest, LoadThatOutlivesItsTimeoutIsStopped)
{
    for (double seconds : {0.0, 0.3}) {
        SCOPED_TRACE(seconds);
        auto view = makeView("slow");
        // The same two timeouts are tried in turn, each with a new view.
        view->load({"murel-test://host/hang", Duration(seconds)});
        // Still loading right after the call, even with a timeout of 0.
        EXPECT_TRUE(webkit_web_view_is_loading(webKitView(view)));
        EXPECT_TRUE(runUntil([&] { return !webkit_web_view_is_loading(webKitView(view)); }));
    }
}

// The stage counts every failure it hears of towards giving up: a load must fail exactly once,
// and a load that a crash or a newer load ended is no failure of its own.
TEST_F(WebKitEngineE2ETest, EachFailedLoadIsReportedOnceAndOnlyItsOwn)
{
    struct Case {
        const char* name;
        std::function<void(const std::shared_ptr<WebView>&)> run;
        size_t failures;
        int terminations;
    };
    const Case cases[] = {
        {"missing page", [](const std::shared_ptr<WebView>& view) { view->load({"murel-test://host/missing", Duration(60)}); }, 1, 0},
        {"timed out", [](const std::shared_ptr<WebView>& view) { view->load({"murel-test://host/hang", Duration(0.3)}); }, 1, 0},
        {"crash while loading",
            [&](const std::shared_ptr<WebView>& view) {
                // Waits until the handler holds the request, so the crash hits a load in flight.
                view->load({"murel-test://host/hang", Duration(1)});
                ASSERT_TRUE(runUntil([&] { return !handlers_.back()->held.empty(); }));
                webkit_web_view_terminate_web_process(webKitView(view));
            },
            0, 1},
        {"replaced by a newer load",
            [&](const std::shared_ptr<WebView>& view) {
                view->load({"murel-test://host/hang", Duration(1)});
                ASSERT_TRUE(runUntil([&] { return !handlers_.back()->held.empty(); }));
                // The newer load replaces the held one; neither may count as a failure.
                view->load({"murel-test://host/page.html", Duration(1)});
            },
            0, 0},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto view = makeView("failing");
        auto delegate = std::make_shared<RecordingNavigationDelegate>();
        view->setNavigationDelegate(delegate);
        testCase.run(view);
        // The result is not asserted: the counts below decide.
        runUntil([&] { return !webkit_web_view_is_loading(webKitView(view)); });
        // Past the timeout of every load above, so that a late second report would be heard.
        runFor(Duration(1.2));
        // The missing and timed-out pages fail once each. The crash and the replacement fail none.
        EXPECT_EQ(delegate->loadFailures.size(), testCase.failures);
        EXPECT_EQ(delegate->terminations, testCase.terminations);
    }
}

// The view goes away while the engine still works for it: its scheme request, evaluation,
// snapshot and a rule compilation all end without touching it, and a waiting snapshot hears.
TEST_F(WebKitEngineE2ETest, ViewDestroyedWithWorkInFlight)
{
    auto view = makeView("doomed");
    ASSERT_TRUE(loadPage(view));
    // A fetch the handler holds unanswered, so the view has a scheme task open.
    callInPage(webKitView(view), "fetch('hang'); return true;");
    ASSERT_TRUE(runUntil([&] { return !handlers_[0]->held.empty(); }));

    // Nobody waits for an evaluation: whether it is answered does not matter, that it is harmless does.
    auto evaluations = std::make_shared<int>(0);
    // The counter is shared by copy, so a completion that runs late touches nothing on this stack.
    view->evaluateJavaScript("new Promise(() => {})", [evaluations](std::optional<std::string>) { ++*evaluations; });
    bool snapshotAnswered = false;
    // Starts holding a value, so the nullopt check below passes only if the completion handed back
    // nothing.
    std::optional<Bytes> snapshot {Bytes {1}};
    view->takeSnapshot([&](std::optional<Bytes> png) {
        snapshot = std::move(png);
        snapshotAnswered = true;
    });
    EXPECT_FALSE(snapshotAnswered);
    bool compiled = false;
    e2eEngine().defaultContentRuleListStore().compile("e2e-in-flight", std::string(StageController::networkBlockRules),
        [&, weak = std::weak_ptr(view)](std::shared_ptr<ContentRuleList> list, std::optional<std::string>) {
            compiled = true;
            if (auto alive = weak.lock())
                alive->addContentRuleList(std::move(list));
        });

    // The fixture's reference and the local one are both released before the window is destroyed.
    views_.clear();
    view.reset();
    gtk_widget_destroy(windows_.back());
    windows_.pop_back();
    // Answered only after the view is gone, so the response arrives for no view.
    handlers_[0]->held.front()->respond({200, "HTTP/1.1", {{"Content-Type", "application/json"}}}, bytesOf("{}"));

    EXPECT_TRUE(runUntil([&] { return snapshotAnswered && compiled; }));
    EXPECT_EQ(snapshot, std::nullopt);
    // Gives late completions time to run before the test moves on.
    runFor(Duration(0.2));

    // A new view afterwards loads and runs scripts, so the engine still works.
    auto next = makeView("next");
    ASSERT_TRUE(loadPage(next));
    EXPECT_EQ(callInPage(webKitView(next), "return document.body.textContent;"), "\"next\"");
}

TEST_F(WebKitEngineE2ETest, ConfigurationReachesTheView)
{
    auto preferences = e2eEngine().makeFeatureSwitches();
    auto identifiers = preferences->featureIdentifiers();
    // The switches list the name with an "Enabled" suffix; WebKit's own feature list, read below,
    // lists it without.
    EXPECT_NE(std::find(identifiers.begin(), identifiers.end(), "PreferPageRenderingUpdatesNear60FPSEnabled"), identifiers.end());
    EXPECT_TRUE(preferences->canSwitchFeatures());
    preferences->setFeatureEnabled("PreferPageRenderingUpdatesNear60FPSEnabled", false);

    WebViewConfiguration configuration;
    configuration.preferences = preferences;
    // The hidden-page throttling features checked below are off on the view.
    configuration.keepsRunningWhenHidden = true;
    // The view then has no drag target list.
    configuration.acceptsDrops = false;
    auto view = makeView("configured", configuration);
    WebKitSettings* settings = webkit_web_view_get_settings(webKitView(view));
    // Scripts may not open windows on their own: the window.open call at the end returns null.
    EXPECT_FALSE(webkit_settings_get_javascript_can_open_windows_automatically(settings));

    std::map<std::string, bool> switched;
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize index = 0; index < webkit_feature_list_get_length(features); ++index) {
        WebKitFeature* feature = webkit_feature_list_get(features, index);
        switched[webkit_feature_get_identifier(feature)] = webkit_settings_get_feature_enabled(settings, feature);
    }
    webkit_feature_list_unref(features);
    EXPECT_FALSE(switched.at("PreferPageRenderingUpdatesNear60FPS"));
    EXPECT_FALSE(switched.at("HiddenPageDOMTimerThrottling"));
    EXPECT_FALSE(switched.at("HiddenPageCSSAnimationSuspension"));
    EXPECT_EQ(gtk_drag_dest_get_target_list(GTK_WIDGET(webKitView(view))), nullptr);

    ASSERT_TRUE(loadPage(view));
    EXPECT_EQ(callInPage(webKitView(view), "return window.open('murel-test://host/other.html') === null;"), "true");
}

}  // namespace
}  // namespace murel::testing
