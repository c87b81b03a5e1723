#pragma once

#include "linux/base/GLibOwnership.h"
#include "linux/stage/WebKitContentRuleListStore.h"
#include "platform/WebEngine.h"

#include <filesystem>
#include <set>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace murel::Linux {

// The process's web engine on WebKitGTK 4.1 and GTK 3: one ephemeral web context shared by
// every view, each custom scheme registered on it once and every request of it routed to the
// handler of the view that made the request. Runs on the GLib main loop (GLibScheduler).
class WebKitEngine final : public WebEngine {
public:
    // Initialises GTK when the program has not; ruleListFolder keeps compiled rule lists.
    explicit WebKitEngine(std::filesystem::path ruleListFolder = defaultRuleListFolder());
    ~WebKitEngine() override;
    WebKitEngine(const WebKitEngine&) = delete;
    WebKitEngine& operator=(const WebKitEngine&) = delete;

    std::shared_ptr<FeatureSwitches> makeFeatureSwitches() override;
    std::shared_ptr<WebView> makeWebView(const WebViewConfiguration& configuration) override;
    ContentRuleListStore& defaultContentRuleListStore() override { return store_; }

    // "<user cache folder>/<app bundle id>/ContentRuleLists".
    static std::filesystem::path defaultRuleListFolder();

private:
    void registerScheme(const std::string& scheme);

    GObjectRef<::WebKitWebContext> context_;
    std::set<std::string> schemes_;
    WebKitContentRuleListStore store_;
};

}  // namespace murel::Linux
