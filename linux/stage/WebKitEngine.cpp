#include "linux/stage/WebKitEngine.h"

#include "linux/stage/WebKitFeatureSwitches.h"
#include "linux/stage/WebKitSchemeTask.h"
#include "linux/stage/WebKitView.h"
#include "support/MurelKit.h"
#include "support/XdgFolders.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdexcept>

namespace murel::Linux {

namespace {

void serveSchemeRequest(WebKitURISchemeRequest* request, gpointer)
{
    auto task = std::make_shared<WebKitSchemeTask>(request);
    auto view = WebKitView::owning(webkit_uri_scheme_request_get_web_view(request));
    auto handler = view ? view->schemeHandler(webkit_uri_scheme_request_get_scheme(request)) : nullptr;
    if (!handler) {
        task->fail(URLError::badURL);
        return;
    }
    handler->start(std::move(task));
}

}  // namespace

WebKitEngine::WebKitEngine(std::filesystem::path ruleListFolder) : store_(std::move(ruleListFolder))
{
    if (!gtk_init_check(nullptr, nullptr))
        throw std::runtime_error("GTK could not be initialised (no display?)");
    // Stages keep nothing between runs: no cookies, no storage, no caches on disk.
    context_ = GObjectRef<::WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

WebKitEngine::~WebKitEngine() = default;

std::filesystem::path WebKitEngine::defaultRuleListFolder()
{
    // The same cache folder the uninstaller clears, relative XDG values ignored alike.
    return XdgFolders::cacheHome() / MurelKit::subsystem() / "ContentRuleLists";
}

std::shared_ptr<FeatureSwitches> WebKitEngine::makeFeatureSwitches() { return std::make_shared<WebKitFeatureSwitches>(); }

std::shared_ptr<WebView> WebKitEngine::makeWebView(const WebViewConfiguration& configuration)
{
    for (const auto& [scheme, handler] : configuration.urlSchemeHandlers)
        registerScheme(scheme);
    return WebKitView::make(context_.get(), configuration);
}

void WebKitEngine::registerScheme(const std::string& scheme)
{
    // WebKitGTK takes a scheme once per context; the handler is looked up per request.
    if (!schemes_.insert(scheme).second)
        return;
    webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), serveSchemeRequest, nullptr, nullptr);
}

}  // namespace murel::Linux
