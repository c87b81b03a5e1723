#pragma once

#include "linux/base/GLibOwnership.h"
#include "linux/stage/WebKitFrameBridge.h"
#include "platform/WebView.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GCancellable GCancellable;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace murel::Linux {

// One WebKitGTK web view (GTK 3 widget) with its own user content manager and settings. It is
// made in no window; its owner adds nativeView() (a GtkWidget*) to a container of its own.
class WebKitView final : public WebView, public std::enable_shared_from_this<WebKitView> {
public:
    static std::shared_ptr<WebKitView> make(::WebKitWebContext* context, const WebViewConfiguration& configuration);
    ~WebKitView() override;
    WebKitView(const WebKitView&) = delete;
    WebKitView& operator=(const WebKitView&) = delete;

    void setNavigationDelegate(std::weak_ptr<NavigationDelegate> delegate) override { navigationDelegate_ = std::move(delegate); }
    void removeScriptMessageHandler(std::string_view name) override;
    void addContentRuleList(std::shared_ptr<ContentRuleList> list) override;
    void load(const URLRequest& request) override;
    void evaluateJavaScript(std::string script, EvaluationCompletion completion) override;
    void takeSnapshot(std::function<void(std::optional<Bytes> png)> completion) override;
    void removeFromSuperview() override;
    NativeView nativeView() const override;

    ::WebKitWebView* webView() const { return webView_.get(); }
    // The live view that owns a WebKitGTK view, for routing scheme requests to its handlers.
    static std::shared_ptr<WebKitView> owning(::WebKitWebView* webView);
    std::shared_ptr<URLSchemeHandler> schemeHandler(const std::string& scheme) const;

private:
    WebKitView(::WebKitWebContext* context, const WebViewConfiguration& configuration);
    void registerMessageHandler(const std::string& name);
    void connectSignals();

    // What the WebKitGTK signals (WebKitViewSignals in the source) hand on.
    friend struct WebKitViewSignals;
    void receive(const std::string& name, JSCValue* posted);
    NavigationPolicy decidePolicy(const NavigationAction& action);
    void webProcessTerminated();
    void loadStarted();
    void loadEnded();
    void loadFailed(const GError* error);
    std::optional<FrameInfo> mainFrameInfo() const;

    GObjectRef<::WebKitUserContentManager> contentManager_;
    GObjectRef<::WebKitWebView> webView_;
    GObjectRef<GCancellable> cancellable_;
    WebKitFrameBridge bridge_;
    std::map<std::string, std::shared_ptr<URLSchemeHandler>> schemeHandlers_;
    std::map<std::string, std::shared_ptr<ScriptMessageHandler>> messageHandlers_;
    std::map<std::string, unsigned long> messageSignals_;
    std::weak_ptr<NavigationDelegate> navigationDelegate_;
    // The timeout of the latest load, until its request goes out.
    std::optional<Duration> requestTimeout_;
    ScheduledWork loadTimeout_;
    bool timedOut_ = false;
};

}  // namespace murel::Linux
