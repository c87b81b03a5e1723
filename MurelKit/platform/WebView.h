#pragma once

// One web view (a page with its own content process) and the delegate that decides its
// navigations and hears of its content process dying.

#include "platform/ContentRuleListStore.h"
#include "platform/Scheduler.h"
#include "platform/WebViewConfiguration.h"
#include "support/Bytes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace murel {

// Where a navigation would put its document.
enum class NavigationTarget {
    mainFrame,
    subframe,
    // No frame: a new window.
    none,
};

struct NavigationAction {
    // Absent when the request has no URL.
    std::optional<std::string> url;
    NavigationTarget target = NavigationTarget::none;

    bool operator==(const NavigationAction&) const = default;
};

enum class NavigationPolicy { allow, cancel };

// Decides a view's navigations and hears about the death of its content process. The view
// holds it weakly. Main thread only.
class NavigationDelegate {
public:
    virtual ~NavigationDelegate() = default;

    // Asked for every navigation of any frame, before it starts; answered at once.
    virtual NavigationPolicy decidePolicy(const NavigationAction& action) = 0;
    // The process that ran the page died; the view stays, showing nothing, until it loads again.
    virtual void webContentProcessDidTerminate() = 0;
    // The page asked by load could not be loaded, or took longer than its timeout; the view
    // shows nothing until it loads again.
    virtual void mainFrameLoadDidFail(const std::string& description) { (void)description; }
};

struct URLRequest {
    std::string url;
    // How long the engine may wait for the page before giving up (default cache policy).
    Duration timeout = Duration(60);

    bool operator==(const URLRequest&) const = default;
};

// The backend's widget, handed through the kit to the window that shows the view.
struct NativeView {
    void* handle = nullptr;
};

// One web view: a page with its own content process, made by WebEngine::makeWebView. Its owner
// puts it into a window (or never does) and sizes it. Every call is made on the main thread,
// every completion runs later on the main queue, never inside the call that started it. When
// the view is destroyed first, a waiting snapshot completes with no picture and a waiting
// evaluation is not called at all.
class WebView {
public:
    virtual ~WebView() = default;

    // Held weakly; an expired or empty delegate allows every navigation and hears nothing.
    virtual void setNavigationDelegate(std::weak_ptr<NavigationDelegate> delegate) = 0;
    // Drops the handler the configuration named; later messages to that name are lost.
    virtual void removeScriptMessageHandler(std::string_view name) = 0;
    // Applies a compiled rule list to every later load of this view.
    virtual void addContentRuleList(std::shared_ptr<ContentRuleList> list) = 0;

    // Starts loading request in the main frame; navigations go through the delegate.
    virtual void load(const URLRequest& request) = 0;
    // Runs script in the page's main frame; the completion receives the error's description
    // when the script could not run or threw, nothing when it ran.
    using EvaluationCompletion = std::function<void(std::optional<std::string> errorDescription)>;
    virtual void evaluateJavaScript(std::string script, EvaluationCompletion completion) = 0;
    // A PNG of what the view shows now, at its current size; absent when there is nothing.
    virtual void takeSnapshot(std::function<void(std::optional<Bytes> png)> completion) = 0;

    // Takes the view out of the window that holds it, if any.
    virtual void removeFromSuperview() = 0;
    virtual NativeView nativeView() const = 0;
};

}  // namespace murel
