/*
 * Types text into whatever window has the keyboard focus by faking key presses on a display
 * connection of its own; without that connection, type() does nothing.
 */
#include "x_keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tavo::app::testing {

XKeys::XKeys() { display_ = XOpenDisplay(nullptr); }

XKeys::~XKeys() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

void XKeys::type(const std::string& text) {
    auto* d = static_cast<Display*>(display_);
    if (!d) return;
    for (char c : text) {
        // XStringToKeysym looks keys up by name, and the space key's name is not " ".
        const KeySym sym = c == ' ' ? XK_space : XStringToKeysym(std::string(1, c).c_str());
        const KeyCode code = XKeysymToKeycode(d, sym);
        if (!code) continue;
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        XFlush(d);
    }
    XSync(d, False);
}

}  // namespace tavo::app::testing
