/*
 * Reads a window property as 32-bit items, one unsigned long each, as Xlib hands over format-32
 * data. At most 4096 items are asked for and the property is not deleted. A failed request,
 * missing data or any other format gives an empty vector.
 */
#include "linux/wallpaper/X11Properties.h"

namespace murel::Linux {

std::vector<unsigned long> longsOfProperty(Display* display, Window window, Atom name, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, name, 0, 4096, False, type, &actualType, &format, &count, &remaining, &data) == Success && data
        && format == 32) {
        auto* items = reinterpret_cast<unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return values;
}

}  // namespace murel::Linux
