#include "app/overlays/x_pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tavo::app::testing {

XPointer::XPointer() : display_(XOpenDisplay(nullptr)) {}

XPointer::~XPointer() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

void XPointer::click(int x, int y) {
    auto* d = static_cast<Display*>(display_);
    if (!d) return;
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XSync(d, False);
}

}  // namespace tavo::app::testing
