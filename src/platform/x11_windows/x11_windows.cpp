/*
 * Shapes windows, lists them and reads compositor and pointer state over one shared Xlib
 * connection. Each public function takes the lock and then fetches the connection, which is set up
 * on first use, so a display handed in through useDisplay has to arrive before that. Functions
 * that send requests about particular windows also hold a QuietErrors, because those windows may
 * vanish at any moment. Without a display, queries return nothing or an empty list and the setters
 * return false.
 */
#include "platform/x11_windows/x11_windows.h"

#include <algorithm>
#include <mutex>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <unistd.h>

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
    // The first display handed over stays; useDisplay ignores later ones.
    static Display* d = nullptr;
    return d;
}

Connection& connection() {
    static Connection c = [] {
        Connection made;
        // Runs once. A failed open is remembered too, so later calls do not try again.
        made.display = handedOver() ? handedOver() : XOpenDisplay(nullptr);
        if (!made.display) return made;
        int event = 0, error = 0;
        made.fixes = XFixesQueryExtension(made.display, &event, &error) != 0;
        if (made.fixes) {
            int major = 2, minor = 0;
            // The server overwrites major with the version it supports. Regions came with version
            // 2 of the extension, and setInputRegion depends on them.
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
        // Boxes without an area are left out, so a list made up of such boxes ends up the same as
        // an empty one.
        if (b.width <= 0 || b.height <= 0) continue;
        // X rectangles hold 16-bit fields: a box is cut to what they can carry.
        auto clampShort = [](long v) { return static_cast<short>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
        // A width of 70000 becomes 65535; on the signed side, an x of -40000 becomes -32768.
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
    // The error handler belongs to the whole process, so the previous one is kept and put back at
    // the end of the scope.
    explicit QuietErrors(Display* d) : display(d), previous(XSetErrorHandler(ignoreErrors)) {}
    ~QuietErrors() {
        // Requests are buffered and their errors come back later. Waiting for the server here lets
        // them arrive while the ignoring handler is still installed. The object is declared after
        // the lock guard, so this happens before the lock is released.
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
    // The selection has the screen number in its name, "_NET_WM_CM_S0" for screen 0, and a running
    // compositing manager owns it.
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
        // No boxes at all restores the default input shape. That differs from an empty list, which
        // sets an empty region, so that clicks pass through the whole window.
        XFixesSetWindowShapeRegion(c.display, win, ShapeInput, 0, 0, None);
    } else {
        std::vector<XRectangle> rects = rectangles(*boxes);
        const XserverRegion region =
            XFixesCreateRegion(c.display, rects.empty() ? nullptr : rects.data(), static_cast<int>(rects.size()));
        XFixesSetWindowShapeRegion(c.display, win, ShapeInput, 0, 0, region);
        // The window's shape no longer needs the region once it is set, so the handle is released
        // at once.
        XFixesDestroyRegion(c.display, region);
    }
    // True means the requests were sent. If the window was already gone, the error is dropped and
    // the result is still true.
    return true;
}

bool setVisibleShape(std::uint64_t window, const std::optional<std::vector<Box>>& boxes) {
    std::lock_guard guard(lock());
    Connection& c = connection();
    if (!c.display || !c.shape || window == 0) return false;
    const auto win = static_cast<Window>(window);
    QuietErrors quiet(c.display);
    if (!boxes) {
        // A mask of None removes the shape, making the window a plain rectangle again, while an
        // empty list below leaves none of it visible.
        XShapeCombineMask(c.display, win, ShapeBounding, 0, 0, None, ShapeSet);
    } else {
        std::vector<XRectangle> rects = rectangles(*boxes);
        // Unsorted makes no promise about the order of the boxes, which come as the caller listed
        // them.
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
    // This also fails when the pointer is on another screen than this root window, so the answer
    // is then unknown rather than false.
    if (!XQueryPointer(c.display, DefaultRootWindow(c.display), &root, &child, &rootX, &rootY, &winX, &winY, &mask))
        return std::nullopt;
    // Buttons 4 and 5, which X uses for wheel scrolling, are not counted.
    return (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0;
}

namespace {

// The 32-bit items of a window property (Xlib hands them over as longs); empty when missing.
std::vector<unsigned long> longs(Display* d, Window w, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    // The length is in 32-bit units, so at most 4096 items are read. A property of another type
    // comes back with no items.
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 4096, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data && format == 32) {
        // With format 32 Xlib stores each item in a long, even where a long has 64 bits, so the
        // data must not be read as 32-bit integers.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        out.assign(items, items + count);
    }
    // Xlib may allocate data even when there are no items, so it is freed whether or not it was
    // used.
    if (data) XFree(data);
    return out;
}

bool hasAtom(const std::vector<unsigned long>& list, Display* d, const char* name) {
    const Atom a = XInternAtom(d, name, False);
    return std::find(list.begin(), list.end(), a) != list.end();
}

}  // namespace

std::vector<ClientWindow> clientWindows() {
    std::lock_guard guard(lock());
    Connection& c = connection();
    std::vector<ClientWindow> out;
    if (!c.display) return out;
    Display* d = c.display;
    QuietErrors quiet(d);
    const Window root = DefaultRootWindow(d);
    // Bottom to top, as the window manager stacks them; the server's own stacking without one.
    std::vector<unsigned long> stack = longs(d, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    // Remembers where the list came from: the server's own tree also holds windows that a window
    // manager would not list, and these are filtered out below.
    const bool managed = !stack.empty();
    if (!managed) {
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(d, root, &rootReturn, &parent, &children, &count) && children)
            stack.assign(children, children + count);
        if (children) XFree(children);
    }
    const auto self = static_cast<unsigned long>(getpid());
    // Walks the stack backwards, so the topmost window comes first in the result.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const Window w = *it;
        XWindowAttributes attributes;
        // The window may have been destroyed since the list was read; it is then skipped.
        if (!XGetWindowAttributes(d, w, &attributes)) continue;
        if (!managed && attributes.override_redirect) continue;  // menus and tooltips, not windows
        ClientWindow win;
        const auto pid = longs(d, w, "_NET_WM_PID", XA_CARDINAL);
        // A window that does not state its process id counts as not ours.
        win.ours = !pid.empty() && pid.front() == self;
        const auto types = longs(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
        // A window without a type property matches none of these and counts as normal.
        win.normal =
            !(hasAtom(types, d, "_NET_WM_WINDOW_TYPE_DOCK") || hasAtom(types, d, "_NET_WM_WINDOW_TYPE_DESKTOP") ||
              hasAtom(types, d, "_NET_WM_WINDOW_TYPE_TOOLBAR") || hasAtom(types, d, "_NET_WM_WINDOW_TYPE_SPLASH"));
        // IsViewable requires the window and its ancestors to be mapped. The state property is
        // checked as well, since a window manager may mark a window hidden by that alone.
        win.hidden = attributes.map_state != IsViewable ||
                     hasAtom(longs(d, w, "_NET_WM_STATE", XA_ATOM), d, "_NET_WM_STATE_HIDDEN");
        int x = 0, y = 0;
        Window child = 0;
        // The attributes give a position relative to the parent, which is often the window
        // manager's frame, so the client area's corner is translated to root coordinates.
        XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
        // left, right, top, bottom of the decoration around the client area
        const auto extents = longs(d, w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
        long l = 0, r = 0, t = 0, b = 0;
        if (extents.size() == 4) {
            l = static_cast<long>(extents[0]);
            r = static_cast<long>(extents[1]);
            t = static_cast<long>(extents[2]);
            b = static_cast<long>(extents[3]);
        }
        // Widens the client area by its decoration. A client of 800 by 600 at (100, 130) with
        // extents 2, 2, 30, 2 gives a frame at (98, 100) of 804 by 632. Without extents the frame
        // is the client area itself.
        win.frame = {static_cast<int>(x - l), static_cast<int>(y - t), static_cast<int>(attributes.width + l + r),
                     static_cast<int>(attributes.height + t + b)};
        out.push_back(win);
    }
    return out;
}

}  // namespace tavo::X11Windows
