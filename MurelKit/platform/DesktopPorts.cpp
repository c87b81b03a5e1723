/*
 * Holds the five desktop ports the process installs at start-up. Screen list, window factory,
 * window list and pointer are required: reading one before it is installed throws std::logic_error
 * naming it. Desktop pictures are optional and read as nullptr.
 */
#include "platform/DesktopPictures.h"
#include "platform/DesktopWindow.h"
#include "platform/InstalledPort.h"
#include "platform/Pointer.h"
#include "platform/Screens.h"
#include "platform/WindowList.h"

namespace murel {

namespace {

// The desktop facilities are one per process, like the window system they reach.
InstalledPort<ScreenList> installedScreens;
InstalledPort<DesktopWindowFactory> installedWindowFactory;
InstalledPort<WindowList> installedWindowList;
InstalledPort<Pointer> installedPointer;
InstalledPort<DesktopPictures> installedPictures;

}  // namespace

// Returns a reference into the installed object without keeping a shared_ptr, so it stays valid
// only while that port stays installed; installing another may destroy the old one.
ScreenList& screenList() { return installedScreens.required("screen list"); }
void installScreenList(std::shared_ptr<ScreenList> screens) { installedScreens.set(std::move(screens)); }
DesktopWindowFactory& desktopWindowFactory() { return installedWindowFactory.required("desktop window factory"); }
void installDesktopWindowFactory(std::shared_ptr<DesktopWindowFactory> factory) { installedWindowFactory.set(std::move(factory)); }
WindowList& windowList() { return installedWindowList.required("window list"); }
void installWindowList(std::shared_ptr<WindowList> list) { installedWindowList.set(std::move(list)); }
Pointer& pointer() { return installedPointer.required("pointer"); }
void installPointer(std::shared_ptr<Pointer> pointer) { installedPointer.set(std::move(pointer)); }
std::shared_ptr<DesktopPictures> installedDesktopPictures() { return installedPictures.get(); }
void installDesktopPictures(std::shared_ptr<DesktopPictures> pictures) { installedPictures.set(std::move(pictures)); }

}  // namespace murel
