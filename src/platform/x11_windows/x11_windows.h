// The few X11 window services the studio's overlay panels need beyond what Qt offers: an input
// region (clicks outside it fall through to the window below), a visible shape, the test whether
// a compositing manager runs, and the state of the pointer buttons. The calls go through the
// application's own connection when it hands it over (useDisplay), so they reach the server after
// the requests that created the window; otherwise one private connection is opened on first use.
// A request about a window that is gone is dropped quietly, never fatal.
// Without an X display (Qt's offscreen platform, Wayland without XWayland) every call is a
// harmless no-op that says so through its result.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tavo::X11Windows {

// A rectangle in a window's own pixels: origin at its top-left corner, y downwards.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Box&) const = default;
};

// Hands over the toolkit's own Xlib display (a `Display*`), before any other call; it is used,
// never closed.
void useDisplay(void* display);

// Whether an X display can be reached ($DISPLAY names one that opens).
bool available();

// Whether a compositing manager runs on the default screen (the selection _NET_WM_CM_S<n> has an
// owner). Without one, translucent windows do not blend with what lies under them. Nothing when
// no display is reachable.
std::optional<bool> compositingManagerRunning();

// Sets the window's input region to the union of the boxes (an empty list lets every click
// through); nothing resets it to the whole window. Returns false when the display or the
// XFixes extension is missing. `window` is the X window id.
bool setInputRegion(std::uint64_t window, const std::optional<std::vector<Box>>& boxes);

// Sets the window's visible (bounding) shape to the union of the boxes; nothing resets it to
// the whole window. Returns false when the display or the SHAPE extension is missing.
bool setVisibleShape(std::uint64_t window, const std::optional<std::vector<Box>>& boxes);

// Whether any pointer button is held down now, as the X server sees it; nothing without a
// display. Used to end a drag whose button release never arrived.
std::optional<bool> pointerButtonDown();

// A top-level window of the desktop as the window manager lists it (_NET_CLIENT_LIST_STACKING),
// or as the server stacks them when no window manager publishes a list.
struct ClientWindow {
    Box frame;            // root coordinates (origin top-left of the root window), with its frame
    bool ours = false;    // belongs to this process (_NET_WM_PID)
    bool normal = true;   // not a dock, desktop, panel or similar
    bool hidden = false;  // minimised, or not mapped
    bool operator==(const ClientWindow&) const = default;
};
// The windows front-most first; empty without a display.
std::vector<ClientWindow> clientWindows();

}  // namespace tavo::X11Windows
