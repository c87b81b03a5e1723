#include "platform/WebEngine.h"

#include "platform/InstalledPort.h"

namespace murel {

namespace {
// One engine per process, like the main queue it runs on.
InstalledPort<WebEngine> installed;
}  // namespace

WebEngine& webEngine() { return installed.required("web engine"); }

void installWebEngine(std::shared_ptr<WebEngine> engine) { installed.set(std::move(engine)); }

}  // namespace murel
