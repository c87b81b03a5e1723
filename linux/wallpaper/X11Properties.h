#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace murel::Linux {

// The items of a window's 32-bit property of type (atoms, cardinals, windows), as Xlib hands
// them over: one long each. Empty when the window has none or another kind; the caller traps the
// error of a window that went.
std::vector<unsigned long> longsOfProperty(Display* display, Window window, Atom name, Atom type);

}  // namespace murel::Linux
