#include "platform/x11_windows/x11_windows.h"

#include <mutex>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

namespace tavo::X11Windows {
namespace {

// One connection for the life of the process, opened on first use. Xlib is not thread-safe by
// default, so every use holds the lock (the callers all run on the interface thread anyway).
struct Connection {
    Display* display = nullptr;
    bool fixes = false;
    bool shape = false;
};

std::mutex& lock() {
    static std::mutex m;
    return m;
}

Display*& handedOver() {
    static Display* d = nullptr;
    return d;
}

Connection& connection() {
    static Connection c = [] {
        Connection made;
        made.display = handedOver() ? handedOver() : XOpenDisplay(nullptr);
        if (!made.display) return made;
        int event = 0, error = 0;
        made.fixes = XFixesQueryExtension(made.display, &event, &error) != 0;
        if (made.fixes) {
            int major = 2, minor = 0;
            made.fixes = XFixesQueryVersion(made.display, &major, &minor) != 0 && major >= 2;
        }
        made.shape = XShapeQueryExtension(made.display, &event, &error) != 0;
        return made;
    }();
    return c;
}

std::vector<XRectangle> rectangles(const std::vector<Box>& boxes) {
    std::vector<XRectangle> out;
    out.reserve(boxes.size());
    for (const Box& b : boxes) {
        if (b.width <= 0 || b.height <= 0) continue;
        // X rectangles hold 16-bit fields: a box is cut to what they can carry.
        auto clampShort = [](long v) { return static_cast<short>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
        auto clampUShort = [](long v) { return static_cast<unsigned short>(v < 0 ? 0 : v > 65535 ? 65535 : v); };
        out.push_back({clampShort(b.x), clampShort(b.y), clampUShort(b.width), clampUShort(b.height)});
    }
    return out;
}

// Errors of our own requests (a window destroyed meanwhile) are dropped: Xlib's default handler
// would end the process.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

struct QuietErrors {
    Display* display;
    XErrorHandler previous;
    explicit QuietErrors(Display* d) : display(d), previous(XSetErrorHandler(ignoreErrors)) {}
    ~QuietErrors() {
        XSync(display, False);
        XSetErrorHandler(previous);
    }
};

}  // namespace

void useDisplay(void* display) {
    std::lock_guard guard(lock());
    if (!handedOver()) handedOver() = static_cast<Display*>(display);
}

bool available() {
    std::lock_guard guard(lock());
    return connection().display != nullptr;
}

std::optional<bool> compositingManagerRunning() {
    std::lock_guard guard(lock());
    Connection& c = connection();
    if (!c.display) return std::nullopt;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(c.display));
    const Atom selection = XInternAtom(c.display, name.c_str(), False);
    return XGetSelectionOwner(c.display, selection) != None;
}

bool setInputRegion(std::uint64_t window, const std::optional<std::vector<Box>>& boxes) {
    std::lock_guard guard(lock());
    Connection& c = connection();
    if (!c.display || !c.fixes || window == 0) return false;
    const auto win = static_cast<Window>(window);
    QuietErrors quiet(c.display);
    if (!boxes) {
        XFixesSetWindowShapeRegion(c.display, win, ShapeInput, 0, 0, None);
    } else {
        std::vector<XRectangle> rects = rectangles(*boxes);
        const XserverRegion region =
            XFixesCreateRegion(c.display, rects.empty() ? nullptr : rects.data(), static_cast<int>(rects.size()));
        XFixesSetWindowShapeRegion(c.display, win, ShapeInput, 0, 0, region);
        XFixesDestroyRegion(c.display, region);
    }
    return true;
}

bool setVisibleShape(std::uint64_t window, const std::optional<std::vector<Box>>& boxes) {
    std::lock_guard guard(lock());
    Connection& c = connection();
    if (!c.display || !c.shape || window == 0) return false;
    const auto win = static_cast<Window>(window);
    QuietErrors quiet(c.display);
    if (!boxes) {
        XShapeCombineMask(c.display, win, ShapeBounding, 0, 0, None, ShapeSet);
    } else {
        std::vector<XRectangle> rects = rectangles(*boxes);
        XShapeCombineRectangles(c.display, win, ShapeBounding, 0, 0, rects.empty() ? nullptr : rects.data(),
                                static_cast<int>(rects.size()), ShapeSet, Unsorted);
    }
    return true;
}

std::optional<bool> pointerButtonDown() {
    std::lock_guard guard(lock());
    Connection& c = connection();
    if (!c.display) return std::nullopt;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(c.display, DefaultRootWindow(c.display), &root, &child, &rootX, &rootY, &winX, &winY, &mask))
        return std::nullopt;
    return (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0;
}

}  // namespace tavo::X11Windows
