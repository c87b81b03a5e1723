#include "platform/WebEngine.h"

#include "platform/InstalledPort.h"

#include <stdexcept>

namespace murel {

namespace {
// One engine per process, like the main queue it runs on.
InstalledPort<WebEngine> installed;
}  // namespace

WebEngine& webEngine()
{
    std::shared_ptr<WebEngine> port = installed.get();
    if (!port)
        throw std::logic_error("no web engine installed");
    return *port;
}

void installWebEngine(std::shared_ptr<WebEngine> engine) { installed.set(std::move(engine)); }

}  // namespace murel
