#include "platform/DesktopPictures.h"
#include "platform/DesktopWindow.h"
#include "platform/Pointer.h"
#include "platform/Screens.h"
#include "platform/WindowList.h"

#include <mutex>
#include <stdexcept>

namespace murel {

namespace {

// The desktop facilities are one per process, like the window system they reach.
template<typename Port>
class Installed {
public:
    Port& get(const char* what)
    {
        std::lock_guard guard(lock_);
        if (!port_)
            throw std::logic_error(std::string("no ") + what + " installed");
        return *port_;
    }
    void set(std::shared_ptr<Port> port)
    {
        std::lock_guard guard(lock_);
        port_ = std::move(port);
    }

private:
    std::mutex lock_;
    std::shared_ptr<Port> port_;
};

Installed<ScreenList> installedScreens;
Installed<DesktopWindowFactory> installedWindowFactory;
Installed<WindowList> installedWindowList;
Installed<Pointer> installedPointer;
Installed<DesktopPictures> installedPictures;

}  // namespace

ScreenList& screenList() { return installedScreens.get("screen list"); }
void installScreenList(std::shared_ptr<ScreenList> screens) { installedScreens.set(std::move(screens)); }
DesktopWindowFactory& desktopWindowFactory() { return installedWindowFactory.get("desktop window factory"); }
void installDesktopWindowFactory(std::shared_ptr<DesktopWindowFactory> factory) { installedWindowFactory.set(std::move(factory)); }
WindowList& windowList() { return installedWindowList.get("window list"); }
void installWindowList(std::shared_ptr<WindowList> list) { installedWindowList.set(std::move(list)); }
Pointer& pointer() { return installedPointer.get("pointer"); }
void installPointer(std::shared_ptr<Pointer> pointer) { installedPointer.set(std::move(pointer)); }
DesktopPictures& desktopPictures() { return installedPictures.get("desktop pictures"); }
void installDesktopPictures(std::shared_ptr<DesktopPictures> pictures) { installedPictures.set(std::move(pictures)); }

}  // namespace murel
