#include "platform/WebEngine.h"

#include <mutex>
#include <stdexcept>

namespace murel {

namespace {
// One engine per process, like the main queue it runs on.
std::mutex installedLock;
std::shared_ptr<WebEngine> installed;
}  // namespace

WebEngine& webEngine()
{
    std::lock_guard guard(installedLock);
    if (!installed)
        throw std::logic_error("no web engine installed");
    return *installed;
}

void installWebEngine(std::shared_ptr<WebEngine> engine)
{
    std::lock_guard guard(installedLock);
    installed = std::move(engine);
}

}  // namespace murel
