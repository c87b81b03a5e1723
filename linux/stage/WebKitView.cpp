#include "linux/stage/WebKitView.h"

#include "linux/stage/WebKitContentRuleListStore.h"
#include "linux/stage/WebKitFeatureSwitches.h"
#include "linux/stage/WebKitOwnership.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>

namespace murel::Linux {

namespace {

// Views by their WebKitGTK widget, so that a scheme request (which names only the widget)
// reaches the handlers of its view. Main thread only.
std::map<::WebKitWebView*, std::weak_ptr<WebKitView>>& liveViews()
{
    static std::map<::WebKitWebView*, std::weak_ptr<WebKitView>> views;
    return views;
}

std::shared_ptr<WebKitFeatureSwitches> preferencesOf(const WebViewConfiguration& configuration)
{
    if (auto preferences = std::dynamic_pointer_cast<WebKitFeatureSwitches>(configuration.preferences))
        return preferences;
    return std::make_shared<WebKitFeatureSwitches>();
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* bytes = static_cast<Bytes*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

std::optional<Bytes> pngOf(cairo_surface_t* surface)
{
    Bytes png;
    if (cairo_surface_write_to_png_stream(surface, appendBytes, &png) != CAIRO_STATUS_SUCCESS || png.empty())
        return std::nullopt;
    return png;
}

bool isCancellation(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

// The C signal handlers; each keeps its view alive while the kit's delegate runs, since the
// delegate may tear the view down from inside the call.
struct WebKitViewSignals {
    struct Message {
        std::weak_ptr<WebKitView> view;
        std::string name;
    };

    static void scriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
    {
        const Message& message = CallbackData<Message>::of(data);
        if (auto view = message.view.lock())
            view->receive(message.name, webkit_javascript_result_get_js_value(result));
    }

    static gboolean decidePolicy(::WebKitWebView* webView, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
    {
        auto view = WebKitView::owning(webView);
        if (!view || type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;
        WebKitNavigationAction* navigation = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
        NavigationAction action;
        if (uri && *uri)
            action.url = uri;
        // WebKitGTK 4.1 names no target frame. A new window has none; every other navigation is
        // reported as the main frame's: sub-frames cannot load anything but about:blank and
        // about:srcdoc under the stage page's policy (frame-src 'none'), and those are refused
        // by URL anyway.
        action.target = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationTarget::none : NavigationTarget::mainFrame;
        if (view->decidePolicy(action) == NavigationPolicy::allow)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static void webProcessTerminated(::WebKitWebView* webView, WebKitWebProcessTerminationReason, gpointer)
    {
        if (auto view = WebKitView::owning(webView))
            view->webProcessTerminated();
    }

    static void loadChanged(::WebKitWebView* webView, WebKitLoadEvent event, gpointer)
    {
        if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED)
            return;
        if (auto view = WebKitView::owning(webView))
            event == WEBKIT_LOAD_STARTED ? view->loadStarted() : view->loadEnded();
    }

    static gboolean loadFailed(::WebKitWebView* webView, WebKitLoadEvent, gchar*, GError* error, gpointer)
    {
        if (auto view = WebKitView::owning(webView))
            view->loadFailed(error);
        // Handled: WebKitGTK's own error page would be a load of its own, racing ours.
        return TRUE;
    }

    // Scripts may not open windows: no new view is ever made.
    static GtkWidget* create(::WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
};

std::shared_ptr<WebKitView> WebKitView::make(::WebKitWebContext* context, const WebViewConfiguration& configuration)
{
    std::shared_ptr<WebKitView> view(new WebKitView(context, configuration));
    liveViews()[view->webView_.get()] = view;
    for (const auto& [name, handler] : configuration.scriptMessageHandlers)
        view->registerMessageHandler(name);
    view->connectSignals();
    return view;
}

WebKitView::WebKitView(::WebKitWebContext* context, const WebViewConfiguration& configuration)
    : contentManager_(GObjectRef<::WebKitUserContentManager>::adopt(webkit_user_content_manager_new()))
    , cancellable_(GObjectRef<GCancellable>::adopt(g_cancellable_new()))
    , schemeHandlers_(configuration.urlSchemeHandlers)
    , messageHandlers_(configuration.scriptMessageHandlers)
{
    auto preferences = preferencesOf(configuration);
    ::WebKitSettings* settings = preferences->settings();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, configuration.javaScriptCanOpenWindowsAutomatically);
    webkit_settings_set_enable_webgl(settings, TRUE);
    if (configuration.keepsRunningWhenHidden) {
        // The nearest WebKitGTK has to "keep running while inactive": no throttled timers
        // and no suspended animations in a page that is hidden or covered.
        preferences->setWebKitFeatureEnabled("HiddenPageDOMTimerThrottling", false);
        preferences->setWebKitFeatureEnabled("HiddenPageCSSAnimationSuspension", false);
    }

    if (!messageHandlers_.empty()) {
        GLibOwned<WebKitUserScript> script(webkit_user_script_new(
            bridge_.userScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(contentManager_.get(), script.get());
    }

    webView_ = GObjectRef<::WebKitWebView>::sink(WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", contentManager_.get(), "settings", settings, nullptr)));
    // Before the page draws, and while it cannot (a missing stage, a dead web process), the view
    // shows black like the window behind it, never the engine's white.
    const GdkRGBA black {0, 0, 0, 1};
    webkit_web_view_set_background_color(webView_.get(), &black);
    if (!configuration.acceptsDrops)
        gtk_drag_dest_unset(GTK_WIDGET(webView_.get()));
}

WebKitView::~WebKitView()
{
    loadTimeout_.cancel();
    g_cancellable_cancel(cancellable_.get());
    for (const auto& [name, signal] : messageSignals_)
        g_signal_handler_disconnect(contentManager_.get(), signal);
    g_signal_handlers_disconnect_matched(webView_.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    liveViews().erase(webView_.get());
    // An owner may drop the view from inside one of its signals, and WebKitGTK goes on using the
    // widget once the handler returns (after a crash report, for one): so the widget is destroyed,
    // which takes it out of its container and ends its web process, when the main loop is idle.
    g_idle_add(
        [](gpointer data) {
            auto widget = GObjectRef<GtkWidget>::adopt(GTK_WIDGET(data));
            gtk_widget_destroy(widget.get());
            return gboolean(G_SOURCE_REMOVE);
        },
        GObjectRef<::WebKitWebView>::retain(webView_.get()).release());
}

void WebKitView::registerMessageHandler(const std::string& name)
{
    using Message = WebKitViewSignals::Message;
    std::string signal = "script-message-received::" + name;
    messageSignals_[name] = connectWithData(contentManager_.get(), signal.c_str(), G_CALLBACK(WebKitViewSignals::scriptMessage),
        std::make_unique<Message>(Message {weak_from_this(), name}));
    webkit_user_content_manager_register_script_message_handler(contentManager_.get(), name.c_str());
}

void WebKitView::connectSignals()
{
    GObject* webView = G_OBJECT(webView_.get());
    g_signal_connect(webView, "decide-policy", G_CALLBACK(WebKitViewSignals::decidePolicy), this);
    g_signal_connect(webView, "web-process-terminated", G_CALLBACK(WebKitViewSignals::webProcessTerminated), this);
    g_signal_connect(webView, "load-changed", G_CALLBACK(WebKitViewSignals::loadChanged), this);
    g_signal_connect(webView, "load-failed", G_CALLBACK(WebKitViewSignals::loadFailed), this);
    g_signal_connect(webView, "create", G_CALLBACK(WebKitViewSignals::create), this);
}

std::shared_ptr<WebKitView> WebKitView::owning(::WebKitWebView* webView)
{
    auto found = liveViews().find(webView);
    return found == liveViews().end() ? nullptr : found->second.lock();
}

std::shared_ptr<URLSchemeHandler> WebKitView::schemeHandler(const std::string& scheme) const
{
    auto found = schemeHandlers_.find(scheme);
    return found == schemeHandlers_.end() ? nullptr : found->second;
}

void WebKitView::removeScriptMessageHandler(std::string_view name)
{
    std::string key(name);
    if (auto signal = messageSignals_.find(key); signal != messageSignals_.end()) {
        webkit_user_content_manager_unregister_script_message_handler(contentManager_.get(), key.c_str());
        g_signal_handler_disconnect(contentManager_.get(), signal->second);
        messageSignals_.erase(signal);
    }
    messageHandlers_.erase(key);
}

void WebKitView::addContentRuleList(std::shared_ptr<ContentRuleList> list)
{
    if (auto compiled = std::dynamic_pointer_cast<WebKitContentRuleList>(list))
        webkit_user_content_manager_add_filter(contentManager_.get(), compiled->filter());
}

void WebKitView::load(const URLRequest& request)
{
    auto uriRequest = GObjectRef<WebKitURIRequest>::adopt(webkit_uri_request_new(request.url.c_str()));
    webkit_web_view_load_request(webView_.get(), uriRequest.get());
    loadTimeout_.cancel();
    requestTimeout_ = request.timeout;
}

void WebKitView::loadStarted()
{
    // WebKitGTK has no request timeout of its own: from the moment the request goes out (the web
    // process may take a while to start before that), a load still running then is stopped. A stop
    // that came before the request went out would be lost, and the view would stay loading.
    auto timeout = std::exchange(requestTimeout_, std::nullopt);
    if (!timeout)
        return;
    loadTimeout_ = mainScheduler().after(*timeout, [weak = weak_from_this()] {
        if (auto view = weak.lock(); view && webkit_web_view_is_loading(view->webView_.get())) {
            view->timedOut_ = true;
            webkit_web_view_stop_loading(view->webView_.get());
        }
    });
}

void WebKitView::loadEnded() { loadTimeout_.cancel(); }

void WebKitView::loadFailed(const GError* error)
{
    loadTimeout_.cancel();
    const bool timedOut = std::exchange(timedOut_, false);
    // A load cancelled by a newer one or by a crash is no failure of its own; the one our
    // timeout stopped is.
    if (!timedOut && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        return;
    std::string description = timedOut ? "the page took too long to load" : (error && error->message ? error->message : "the page could not be loaded");
    // Told once WebKitGTK is done with the failed load: a load started inside its own
    // "load-failed" signal does not go out.
    mainScheduler().post([weak = weak_from_this(), description = std::move(description)] {
        auto view = weak.lock();
        if (auto delegate = view ? view->navigationDelegate_.lock() : nullptr)
            delegate->mainFrameLoadDidFail(description);
    });
}

void WebKitView::evaluateJavaScript(std::string script, EvaluationCompletion completion)
{
    using Pending = CallbackData<EvaluationCompletion>;
    webkit_web_view_evaluate_javascript(webView_.get(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, cancellable_.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<EvaluationCompletion> completion = Pending::takeBack(data);
            GLibOwned<GError> error;
            // Only whether the script ran is asked, not its value.
            GObjectRef<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, outParameter(error)));
            std::optional<std::string> description;
            if (error) {
                // A script that ran but left a value with no JSON form (a promise, a node) ran.
                if (!g_error_matches(error.get(), WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT))
                    description = error->message;
                // The view is gone: nobody waits for the answer.
                if (isCancellation(error.get()))
                    return;
            }
            if (*completion)
                (*completion)(description);
        },
        Pending::handOver(std::make_unique<EvaluationCompletion>(std::move(completion))));
}

void WebKitView::takeSnapshot(std::function<void(std::optional<Bytes> png)> completion)
{
    using Completion = std::function<void(std::optional<Bytes> png)>;
    using Pending = CallbackData<Completion>;
    webkit_web_view_get_snapshot(webView_.get(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, cancellable_.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Completion> completion = Pending::takeBack(data);
            // Also when the view went away meanwhile: a caller may be waiting for the picture.
            GLibOwned<GError> error;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, outParameter(error));
            std::optional<Bytes> png;
            if (surface) {
                png = pngOf(surface);
                cairo_surface_destroy(surface);
            }
            if (*completion)
                (*completion)(std::move(png));
        },
        Pending::handOver(std::make_unique<Completion>(std::move(completion))));
}

void WebKitView::removeFromSuperview()
{
    GtkWidget* widget = GTK_WIDGET(webView_.get());
    if (GtkWidget* parent = gtk_widget_get_parent(widget))
        gtk_container_remove(GTK_CONTAINER(parent), widget);
}

NativeView WebKitView::nativeView() const { return {webView_.get()}; }

std::optional<FrameInfo> WebKitView::mainFrameInfo() const
{
    const char* uri = webkit_web_view_get_uri(webView_.get());
    if (!uri)
        return std::nullopt;
    GLibOwned<WebKitSecurityOrigin> origin(webkit_security_origin_new_for_uri(uri));
    FrameInfo frame;
    frame.isMainFrame = true;
    if (const char* protocol = webkit_security_origin_get_protocol(origin.get()))
        frame.securityOrigin.protocol = protocol;
    if (const char* host = webkit_security_origin_get_host(origin.get()))
        frame.securityOrigin.host = host;
    if (guint16 port = webkit_security_origin_get_port(origin.get()))
        frame.securityOrigin.port = port;
    return frame;
}

void WebKitView::receive(const std::string& name, JSCValue* posted)
{
    auto handler = messageHandlers_.find(name);
    if (handler == messageHandlers_.end())
        return;
    auto keptAlive = handler->second;
    WebKitFrameBridge::Message message = bridge_.unwrap(posted);
    // Untagged: some other frame posted it, and WebKitGTK cannot say which.
    std::optional<FrameInfo> frame = message.fromMainFrame ? mainFrameInfo() : std::nullopt;
    keptAlive->didReceiveScriptMessage({name, std::move(message.body), std::move(frame)});
}

NavigationPolicy WebKitView::decidePolicy(const NavigationAction& action)
{
    auto delegate = navigationDelegate_.lock();
    return delegate ? delegate->decidePolicy(action) : NavigationPolicy::allow;
}

void WebKitView::webProcessTerminated()
{
    loadTimeout_.cancel();
    requestTimeout_.reset();
    if (auto delegate = navigationDelegate_.lock())
        delegate->webContentProcessDidTerminate();
}

}  // namespace murel::Linux
