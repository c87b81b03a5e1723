/* The open windows of a busy desktop for the wallpaper benchmark: `many-windows COUNT` maps COUNT
 * small ordinary top-level windows in a grid over the screen, prints "mapped" once the window
 * manager has shown them all, and then keeps them, unchanged, until it is ended. One connection
 * holds them all, and it sleeps: nothing on screen changes while it waits. */

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    int count = argc > 1 ? atoi(argv[1]) : 0;
    if (count < 1)
        return 2;
    Display* x = XOpenDisplay(NULL);
    if (!x)
        return 1;
    int screen = DefaultScreen(x);
    int columns = 1;
    while (columns * columns < count)
        columns++;
    int cellWidth = DisplayWidth(x, screen) / columns, cellHeight = DisplayHeight(x, screen) / columns;
    for (int i = 0; i < count; i++) {
        XSizeHints where = {.flags = USPosition | USSize};
        where.x = (i % columns) * cellWidth;
        where.y = (i / columns) * cellHeight;
        where.width = cellWidth * 3 / 4;
        where.height = cellHeight / 2;
        Window window = XCreateSimpleWindow(x, RootWindow(x, screen), where.x, where.y, (unsigned)where.width,
            (unsigned)where.height, 0, BlackPixel(x, screen), WhitePixel(x, screen));
        char name[32];
        snprintf(name, sizeof name, "window %d", i + 1);
        XStoreName(x, window, name);
        XSetWMNormalHints(x, window, &where);
        XSelectInput(x, window, StructureNotifyMask);
        XMapWindow(x, window);
    }
    // The window manager maps each window once it has framed it.
    for (int mapped = 0; mapped < count;) {
        XEvent event;
        XNextEvent(x, &event);
        if (event.type == MapNotify)
            mapped++;
    }
    puts("mapped");
    fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(x, &event);
    }
}
