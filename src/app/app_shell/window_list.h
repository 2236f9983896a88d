// The windows of other programs that a dragged home frame snaps to, from the X server.
#pragma once

#include <vector>

#include "app/model/geometry.h"

namespace tavo::app::WindowList {

// The rectangles of other programs' visible windows on the display with these bounds (root
// coordinates), in the display's own coordinates (origin top-left), front-most first. Our own
// windows, docks, desktops and hidden windows are left out; empty without an X display.
std::vector<Rect> windows(const Rect& displayBounds);

}  // namespace tavo::app::WindowList
