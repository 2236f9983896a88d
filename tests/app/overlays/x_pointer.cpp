/*
 * Drives the X server's pointer through XTest and reads the window order over a single connection,
 * held from construction to destruction. If that connection could not be opened, moves and clicks
 * do nothing and the stacking comes back empty.
 */
#include "app/overlays/x_pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tavo::app::testing {

XPointer::XPointer() : display_(XOpenDisplay(nullptr)) {}

XPointer::~XPointer() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

void XPointer::move(int x, int y) {
    auto* d = static_cast<Display*>(display_);
    if (!d) return;
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XSync(d, False);
}

void XPointer::click(int x, int y) {
    auto* d = static_cast<Display*>(display_);
    if (!d) return;
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    // Xlib buffers requests; the sync sends them and waits until the server has processed them.
    XSync(d, False);
}

std::vector<unsigned long> XPointer::stacking() {
    auto* d = static_cast<Display*>(display_);
    std::vector<unsigned long> out;
    if (!d) return out;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        out.assign(children, children + count);
        // Xlib allocated this list, so it is released once copied.
        if (children) XFree(children);
    }
    return out;
}

}  // namespace tavo::app::testing
