#pragma once

#include "platform/ContentRuleListStore.h"
#include "platform/FeatureSwitches.h"
#include "platform/WebView.h"
#include "platform/WebViewConfiguration.h"

#include <memory>

namespace murel {

// The process's web engine: it makes web views and the preferences they are made with, and
// keeps the content rule list store. One per process, installed by the program (tests install
// a fake). Main thread only.
class WebEngine {
public:
    virtual ~WebEngine() = default;

    // Fresh preferences with the engine's defaults, for a WebViewConfiguration.
    virtual std::shared_ptr<FeatureSwitches> makeFeatureSwitches() = 0;
    // A new view of zero size in no window. The view keeps the configuration's handlers.
    virtual std::shared_ptr<WebView> makeWebView(const WebViewConfiguration& configuration) = 0;
    virtual ContentRuleListStore& defaultContentRuleListStore() = 0;
};

// The engine, installed by the program at start-up; throws std::logic_error until then.
WebEngine& webEngine();
void installWebEngine(std::shared_ptr<WebEngine> engine);

}  // namespace murel
