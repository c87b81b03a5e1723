#include "wallpaper/WallpaperWindow.h"

namespace murel::WallpaperWindow {

std::unique_ptr<DesktopWindow> make(const Rect& frame) { return make(frame, desktopWindowFactory()); }

std::unique_ptr<DesktopWindow> make(const Rect& frame, DesktopWindowFactory& factory)
{
    auto window = factory.make(frame);
    // Set once more without redisplay: some window systems adjust a new window's frame.
    window->setFrame(frame, DesktopWindow::Redraw::withNextDrawing);
    return window;
}

}  // namespace murel::WallpaperWindow
