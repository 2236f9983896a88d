// Pictures of the screen under X11 (XWayland included): displays from XRandR, a capture thread
// with its own connection grabbing one area through shared memory (XShm) into a ring of
// pictures, the cursor drawn in from XFixes, clicks from XInput2 raw events, and the pointer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/image/image.h"

namespace tavo::screen_capture {

class ScreenCaptureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A monitor of the X screen. Coordinates are root-window pixels; X11 has one pixel per point.
struct Display {
    std::uint32_t id = 0;  // XRandR output id (0 for a screen without XRandR monitors)
    std::string name;
    double x = 0, y = 0, width = 0, height = 0;
    double scale = 1;  // pixels per point
    bool primary = false;
    bool operator==(const Display&) const = default;
};

// An area of a display in points, origin at the display's top-left corner, y downwards.
struct Area {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Area&) const = default;
};

// The monitors of the X display named by $DISPLAY, the primary one first. Throws
// ScreenCaptureError when no X display can be opened.
std::vector<Display> displays();

// The pointer in root-window pixels; nothing when it cannot be read.
struct Point {
    double x = 0, y = 0;
};
std::optional<Point> pointerLocation();

// One captured picture: opaque premultiplied BGRA of exactly the configured output size.
struct Picture {
    std::shared_ptr<const Image> image;
    double time = 0;  // monotonic seconds when the grab began
};

// A mouse button pressed anywhere on the display, in display points (origin top-left).
struct Click {
    double x = 0, y = 0;
    int button = 1;
    double time = 0;  // monotonic seconds
};

struct CaptureHandlers {
    std::function<void(Picture)> onPicture;     // the capture thread
    std::function<void(const Click&)> onClick;  // the capture thread; optional
    // Once, when capture dies (the X server went away, the display vanished); the capture thread.
    std::function<void(const std::string&)> onStopped;
    // The app's own windows from the first picture on (see ScreenStream::setOwnWindows).
    std::vector<std::uint64_t> ownWindows;
    // For tests: runs on the capture thread just before each grab (false) and just after it
    // (true), between the looks at our windows that enclose the grab.
    std::function<void(bool grabbed)> aroundGrab;
    // Grab only when what the picture shows may have changed: the X server reported drawing in
    // the area outside our own windows, the pointer or its shape changed, one of our windows
    // moved, the configuration changed; and at least once a second. A still screen then costs
    // no grab. Needs the DAMAGE extension; without it every tick grabs.
    bool onlyChanges = false;
};

// A running capture of one display at up to 60 pictures per second.
class ScreenStream {
public:
    virtual ~ScreenStream() = default;
    virtual Display display() const = 0;
    // From the next picture on, grab `area` (clipped to the display) scaled to width x height
    // pixels. `done` is called once the change is in force, with an empty text, or with the
    // reason it failed (the previous configuration then stays); on the capture thread.
    virtual void configure(const Area& area, int width, int height, std::function<void(const std::string&)> done) = 0;
    // Whether the cursor is drawn into the pictures (on by default).
    virtual void showCursor(bool on) = 0;
    // From the next picture on, grabs fall on `time` (monotonic seconds) and every 1/perSecond s
    // before and after it (at most 60 a second), as near as the machine allows, and keep to those
    // times after a stall. A take at 30 frames a second needs no grab between two of its frames.
    virtual void alignGrabs(double time, int perSecond) = 0;
    // The app's own top-level windows (X window ids). A grab cannot see beneath windows, so
    // where one of them is mapped over the grabbed area (by its shape, when it has one) the
    // picture is cleared to opaque black: what our windows show never reaches a picture. Every
    // place a window not managed by a window manager was moved to since the last picture is
    // cleared too, however briefly it stayed there.
    virtual void setOwnWindows(std::vector<std::uint64_t> windows) = 0;
    // The next tick grabs, whether or not anything changed (with onlyChanges, a still screen is
    // otherwise grabbed again only after a second).
    virtual void grabAgain() {}
    // Ends capture; no handler is called after it returns.
    virtual void stop() = 0;
};

// Starts capturing the display with this id (the first display when no display has it),
// grabbing `area` scaled to width x height pixels. Throws ScreenCaptureError when there is no X
// display, no display to capture or no shared-memory extension.
std::unique_ptr<ScreenStream> startCapture(std::uint32_t displayId, const Area& area, int width, int height,
                                           CaptureHandlers handlers);

}  // namespace tavo::screen_capture
