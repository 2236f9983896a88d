#include "platform/screen_capture/screen_capture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "platform/clock/monotonic_clock.h"
#include "platform/pixels/pixels.h"
#include "platform/process/process.h"

namespace tavo::screen_capture {

namespace {

// Xlib reports protocol errors to one process-wide handler, whose default ends the process.
// Errors on our own connections are counted instead; any other connection keeps the handler
// that was there before.
std::mutex errorMutex;
std::set<::Display*> ownConnections;
XErrorHandler previousHandler = nullptr;
thread_local int lastError = 0;

int recordError(::Display* dpy, XErrorEvent* event) {
    {
        std::lock_guard lock(errorMutex);
        if (!ownConnections.count(dpy)) return previousHandler ? previousHandler(dpy, event) : 0;
    }
    lastError = event->error_code ? event->error_code : 1;
    return 0;
}

XIOErrorHandler previousIOHandler = nullptr;

// Xlib's default for a lost connection prints a line and ends the process. On our connections
// it returns instead, and connectionLost marks the connection dead.
int ioError(::Display* dpy) {
    XIOErrorHandler previous;
    {
        std::lock_guard lock(errorMutex);
        if (ownConnections.count(dpy)) return 0;
        previous = previousIOHandler;
    }
    return previous ? previous(dpy) : 0;
}

void connectionLost(::Display*, void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }

// One Xlib connection of our own, closed when dropped.
class Connection {
public:
    Connection() {
        // Writing to an X server that has gone away raises SIGPIPE, whose default ends the
        // process; ignored, the write fails and the lost connection is reported instead.
        static std::once_flag pipeOnce;
        std::call_once(pipeOnce, [] {
            struct sigaction current {};
            if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
        });
        dpy_ = XOpenDisplay(nullptr);
        if (!dpy_)
            throw ScreenCaptureError("can't open the X display" +
                                     std::string(std::getenv("DISPLAY") ? "" : " (DISPLAY is not set)"));
        std::lock_guard lock(errorMutex);
        if (ownConnections.empty()) {
            XErrorHandler old = XSetErrorHandler(recordError);
            if (old != recordError) previousHandler = old;
            XIOErrorHandler oldIO = XSetIOErrorHandler(ioError);
            if (oldIO != ioError) previousIOHandler = oldIO;
        }
        ownConnections.insert(dpy_);
        XSetIOErrorExitHandler(dpy_, connectionLost, &lost_);
    }
    ~Connection() {
        if (!dpy_) return;
        // A dead connection only loses its memory here: closing it would talk to the server.
        if (!lost_) XCloseDisplay(dpy_);
        std::lock_guard lock(errorMutex);
        ownConnections.erase(dpy_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ::Display* get() const { return dpy_; }
    bool lost() const { return lost_; }

private:
    ::Display* dpy_ = nullptr;
    std::atomic<bool> lost_{false};
};

std::vector<Display> monitorsOf(::Display* dpy) {
    const Window root = DefaultRootWindow(dpy);
    std::vector<Display> out;
    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(dpy, &eventBase, &errorBase)) {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(dpy, root, True, &count);
        for (int i = 0; monitors && i < count; ++i) {
            const XRRMonitorInfo& m = monitors[i];
            Display d;
            d.id = m.noutput > 0 ? static_cast<std::uint32_t>(m.outputs[0]) : static_cast<std::uint32_t>(i + 1);
            if (char* name = m.name ? XGetAtomName(dpy, m.name) : nullptr) {
                d.name = name;
                XFree(name);
            }
            d.x = m.x, d.y = m.y, d.width = m.width, d.height = m.height;
            d.primary = m.primary;
            if (d.width > 0 && d.height > 0) out.push_back(d);
        }
        if (monitors) XRRFreeMonitors(monitors);
    }
    if (out.empty()) {
        const int screen = DefaultScreen(dpy);
        out.push_back(
            {0, "screen", 0, 0, double(DisplayWidth(dpy, screen)), double(DisplayHeight(dpy, screen)), 1, true});
    }
    std::stable_partition(out.begin(), out.end(), [](const Display& d) { return d.primary; });
    return out;
}

// The cursor over the picture of the root area `grab` (pixels) delivered at the picture's size.
void drawCursor(::Display* dpy, Image& picture, const pixels::IntRect& grab) {
    XFixesCursorImage* cursor = XFixesGetCursorImage(dpy);
    if (!cursor) return;
    const double sx = double(picture.width()) / grab.width, sy = double(picture.height()) / grab.height;
    const int left = int(std::lround((cursor->x - cursor->xhot - grab.x) * sx));
    const int top = int(std::lround((cursor->y - cursor->yhot - grab.y) * sy));
    const int w = int(std::lround(cursor->width * sx)), h = int(std::lround(cursor->height * sy));
    for (int y = std::max(0, top); y < std::min(picture.height(), top + h); ++y) {
        const int cy = std::min<int>(cursor->height - 1, int((y - top) / sy));
        std::uint8_t* row = picture.row(y);
        for (int x = std::max(0, left); x < std::min(picture.width(), left + w); ++x) {
            const int cx = std::min<int>(cursor->width - 1, int((x - left) / sx));
            // Each pixel is premultiplied ARGB in the low 32 bits of an unsigned long.
            const auto argb = static_cast<std::uint32_t>(cursor->pixels[cy * cursor->width + cx]);
            const std::uint32_t a = argb >> 24;
            if (a == 0) continue;
            std::uint8_t* p = row + x * 4;
            const std::uint32_t keep = 255 - a;
            p[0] = std::uint8_t(std::min<std::uint32_t>(255, (argb & 0xff) + (p[0] * keep + 127) / 255));
            p[1] = std::uint8_t(std::min<std::uint32_t>(255, ((argb >> 8) & 0xff) + (p[1] * keep + 127) / 255));
            p[2] = std::uint8_t(std::min<std::uint32_t>(255, ((argb >> 16) & 0xff) + (p[2] * keep + 127) / 255));
            p[3] = 255;
        }
    }
    XFree(cursor);
}

// A shared-memory picture the server writes the grabbed area into.
class ShmImage {
public:
    ShmImage(::Display* dpy, int width, int height) : dpy_(dpy) {
        const int screen = DefaultScreen(dpy);
        image_ = XShmCreateImage(dpy, DefaultVisual(dpy, screen), unsigned(DefaultDepth(dpy, screen)), ZPixmap, nullptr,
                                 &info_, unsigned(width), unsigned(height));
        if (!image_) throw ScreenCaptureError("can't make a shared picture for the screen");
        if (image_->bits_per_pixel != 32) {
            XDestroyImage(image_);
            throw ScreenCaptureError("the screen's pixels are not 32-bit");
        }
        info_.shmid = shmget(IPC_PRIVATE, std::size_t(image_->bytes_per_line) * std::size_t(height), IPC_CREAT | 0600);
        if (info_.shmid < 0) {
            XDestroyImage(image_);
            throw ScreenCaptureError("can't get shared memory for the screen");
        }
        info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
        info_.readOnly = False;
        lastError = 0;
        const bool attached = info_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(dpy, &info_);
        XSync(dpy, False);
        // Marked for removal now, so the segment goes away with the last detach whatever happens.
        shmctl(info_.shmid, IPC_RMID, nullptr);
        if (!attached || lastError) {
            if (info_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(info_.shmaddr);
            image_->data = nullptr;
            XDestroyImage(image_);
            throw ScreenCaptureError("the X server can't share memory with us");
        }
    }
    ~ShmImage() {
        XShmDetach(dpy_, &info_);
        shmdt(info_.shmaddr);
        image_->data = nullptr;
        XDestroyImage(image_);
    }
    XImage* get() const { return image_; }

private:
    ::Display* dpy_;
    XShmSegmentInfo info_{};
    XImage* image_ = nullptr;
};

pixels::IntRect clip(const Area& area, const Display& d) {
    const double x0 = std::max(0.0, area.x), y0 = std::max(0.0, area.y);
    const double x1 = std::min(d.width, area.x + area.width), y1 = std::min(d.height, area.y + area.height);
    pixels::IntRect r;
    r.x = int(std::lround(d.x + x0 * d.scale));
    r.y = int(std::lround(d.y + y0 * d.scale));
    r.width = int(std::lround((x1 - x0) * d.scale));
    r.height = int(std::lround((y1 - y0) * d.scale));
    return r;
}

// One of our windows as last seen: its place on the root and the parts of it that show,
// relative to that place.
struct Known {
    int x = 0, y = 0, border = 0;
    bool shaped = false;
    std::vector<pixels::IntRect> parts;
    bool watched = false;  // its moves and shapes are reported to us
    bool seen = false;     // its place is known
    // Whether it shows: a window that is not mapped can be moved and reshaped (a panel kept in
    // step with a frame while hidden) without a pixel of it reaching the screen.
    bool mapped = false;
};

class X11Stream final : public ScreenStream {
public:
    X11Stream(std::uint32_t displayId, const Area& area, int width, int height, CaptureHandlers handlers)
        : handlers_(std::move(handlers)) {
        ::Display* dpy = conn_.get();
        int major = 0, minor = 0;
        Bool pixmaps = False;
        if (!XShmQueryVersion(dpy, &major, &minor, &pixmaps))
            throw ScreenCaptureError("the X server has no shared-memory extension");
        const auto all = monitorsOf(dpy);
        display_ = all.front();
        for (const Display& d : all)
            if (d.id == displayId) display_ = d;
        int shapeError = 0;
        shape_ = XShapeQueryExtension(dpy, &shapeEvent_, &shapeError);
        int fixesEvent = 0, fixesError = 0;
        fixes_ = XFixesQueryExtension(dpy, &fixesEvent, &fixesError);
        int event = 0, error = 0;
        if (handlers_.onClick && XQueryExtension(dpy, "XInputExtension", &xiOpcode_, &event, &error)) {
            int xiMajor = 2, xiMinor = 0;
            if (XIQueryVersion(dpy, &xiMajor, &xiMinor) == Success) {
                unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
                XISetMask(bits, XI_RawButtonPress);
                XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
                XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
                XFlush(dpy);
            } else {
                xiOpcode_ = -1;
            }
        } else {
            xiOpcode_ = -1;
        }
        int damageError = 0;
        if (handlers_.onlyChanges && fixes_ && XDamageQueryExtension(dpy, &damageEvent_, &damageError)) {
            int fixesMajor = 0, fixesMinor = 0;
            XFixesQueryVersion(dpy, &fixesMajor, &fixesMinor);
            if (fixesMajor >= 2) {
                // One report when the screen goes from untouched to drawn on; what was drawn is
                // fetched (and cleared) when the next picture is due.
                damage_ = XDamageCreate(dpy, DefaultRootWindow(dpy), XDamageReportNonEmpty);
                damaged_ = XFixesCreateRegion(dpy, nullptr, 0);
                XFixesSelectCursorInput(dpy, DefaultRootWindow(dpy), XFixesDisplayCursorNotifyMask);
                fixesEvent_ = fixesEvent;
                XFlush(dpy);
            }
        }
        const pixels::IntRect r = clip(area, display_);
        if (r.isEmpty() || width <= 0 || height <= 0) throw ScreenCaptureError("the capture area misses the display");
        grab_ = r;
        outWidth_ = width, outHeight_ = height;
        own_ = handlers_.ownWindows;
        thread_ = std::thread([this] {
            process::nameThisThread("screen capture");
            run();
        });
    }
    ~X11Stream() override { stop(); }

    Display display() const override { return display_; }

    void configure(const Area& area, int width, int height, std::function<void(const std::string&)> done) override {
        std::lock_guard lock(mutex_);
        pending_ = Pending{area, width, height, std::move(done)};
    }
    void showCursor(bool on) override {
        cursor_ = on;
        changed_ = true;
    }
    void alignGrabs(double time, int perSecond) override {
        std::lock_guard lock(mutex_);
        align_ = time;
        alignInterval_ = 1.0 / std::clamp(perSecond, 1, 60);
    }
    void setOwnWindows(std::vector<std::uint64_t> windows) override {
        std::lock_guard lock(mutex_);
        own_ = std::move(windows);
        changed_ = true;
    }
    void grabAgain() override { changed_ = true; }
    void stop() override {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    struct Pending {
        Area area;
        int width = 0, height = 0;
        std::function<void(const std::string&)> done;
    };

    void applyPending() {
        std::optional<Pending> p;
        {
            std::lock_guard lock(mutex_);
            p.swap(pending_);
        }
        if (!p) return;
        changed_ = true;
        const pixels::IntRect r = clip(p->area, display_);
        std::string failure;
        if (r.isEmpty() || p->width <= 0 || p->height <= 0)
            failure = "the capture area misses the display";
        else
            grab_ = r, outWidth_ = p->width, outHeight_ = p->height;
        if (p->done) p->done(failure);
    }

    // The parts of the grabbed area (root pixels) that our own mapped windows cover: each
    // window's shape where it has one (a panel with a hole leaves the hole alone), else its
    // rectangle with its border. What is seen of each window is kept for its moves.
    void addOwnCover(::Display* dpy, std::vector<pixels::IntRect>& cover) {
        std::vector<std::uint64_t> own;
        {
            std::lock_guard lock(mutex_);
            own = own_;
        }
        std::erase_if(known_, [&](const auto& k) {
            if (std::find(own.begin(), own.end(), k.first) != own.end()) return false;
            lastError = 0;
            XSelectInput(dpy, Window(k.first), NoEventMask);
            return true;
        });
        for (const std::uint64_t id : own) {
            Known& known = known_[id];
            lastError = 0;
            if (!known.watched) {
                // Every move of the window reaches us as an event, also one it made and undid
                // between two looks at it.
                XSelectInput(dpy, Window(id), StructureNotifyMask);
                if (shape_) XShapeSelectInput(dpy, Window(id), ShapeNotifyMask);
                known.watched = true;
            }
            XWindowAttributes a{};
            if (!XGetWindowAttributes(dpy, Window(id), &a) || lastError) continue;  // gone: harmless
            // Unmapped only by its event: a look after the fact must not pass over a move it
            // made while it showed, whose event is still to be read.
            if (a.map_state != IsViewable) continue;
            known.mapped = true;
            int x = 0, y = 0;
            Window child = 0;
            if (!XTranslateCoordinates(dpy, Window(id), DefaultRootWindow(dpy), 0, 0, &x, &y, &child) || lastError)
                continue;
            const int b = a.border_width;
            std::vector<pixels::IntRect> parts;
            bool shaped = false;
            if (shape_) {
                int count = 0, ordering = 0;
                if (XRectangle* r = XShapeGetRectangles(dpy, Window(id), ShapeBounding, &count, &ordering)) {
                    for (int i = 0; i < count; ++i) parts.push_back({r[i].x, r[i].y, r[i].width, r[i].height});
                    XFree(r);
                    // An unshaped window answers with its own rectangle and border.
                    shaped = !(count == 1 && parts[0].x == -b && parts[0].y == -b &&
                               parts[0].width == a.width + 2 * b && parts[0].height == a.height + 2 * b);
                } else if (!lastError) {
                    shaped = true;  // an empty shape: the window shows nothing
                }
            }
            if (lastError) continue;
            if (!shape_) parts.push_back({-b, -b, a.width + 2 * b, a.height + 2 * b});
            known.x = x, known.y = y, known.border = b, known.shaped = shaped, known.parts = parts;
            known.seen = true;
            placeCover(known, cover);
        }
    }

    // The part of the grabbed area a known window covers where it is known to be.
    void placeCover(const Known& known, std::vector<pixels::IntRect>& cover) const {
        for (const pixels::IntRect& part : known.parts) {
            const int left = std::max(known.x + part.x, grab_.x), top = std::max(known.y + part.y, grab_.y);
            const int right = std::min(known.x + part.x + part.width, grab_.x + grab_.width);
            const int bottom = std::min(known.y + part.y + part.height, grab_.y + grab_.height);
            if (left < right && top < bottom) cover.push_back({left, top, right - left, bottom - top});
        }
    }

    // A window of ours moved, was reshaped or mapped: where it went is covered, with the shape
    // it had when last seen; a new shape, where the window was last seen. A window that a
    // window manager frames reports its place inside the frame; such windows are left to the
    // looks around each grab.
    void ownWindowChanged(::Display* dpy, const XEvent& ev, std::vector<pixels::IntRect>& cover) {
        if (shape_ && ev.type == shapeEvent_ + ShapeNotify) {
            const auto& e = reinterpret_cast<const XShapeEvent&>(ev);
            const auto k = known_.find(e.window);
            if (e.kind != ShapeBounding || k == known_.end() || !k->second.seen) return;
            std::vector<pixels::IntRect> parts;
            if (!e.shaped) {
                // Unshaped: the event's extents are the window with its border.
                parts.push_back({e.x, e.y, int(e.width), int(e.height)});
            } else {
                // The shape now, which may already be a later one than this event's; that one
                // reports its own event in turn.
                lastError = 0;
                int count = 0, ordering = 0;
                if (XRectangle* r = XShapeGetRectangles(dpy, e.window, ShapeBounding, &count, &ordering)) {
                    for (int i = 0; i < count; ++i) parts.push_back({r[i].x, r[i].y, r[i].width, r[i].height});
                    XFree(r);
                }
                if (lastError) return;
            }
            k->second.parts = parts;
            k->second.shaped = e.shaped;
            if (k->second.mapped) placeCover(k->second, cover);
            return;
        }
        if (ev.type == ConfigureNotify) {
            const XConfigureEvent& c = ev.xconfigure;
            const auto k = known_.find(c.window);
            if (k == known_.end() || !k->second.seen || !c.override_redirect) return;
            Known& known = k->second;
            // The event places the border's outer corner; the parts are relative to the inside.
            known.x = c.x + c.border_width, known.y = c.y + c.border_width;
            if (!known.shaped) {
                const int b = c.border_width;
                known.border = b;
                known.parts = {{-b, -b, c.width + 2 * b, c.height + 2 * b}};
            }
            if (known.mapped) placeCover(known, cover);
        } else if (ev.type == MapNotify) {
            const auto k = known_.find(ev.xmap.window);
            if (k == known_.end()) return;
            k->second.mapped = true;
            if (k->second.seen) placeCover(k->second, cover);
        } else if (ev.type == UnmapNotify) {
            // Where it was stays covered a moment longer by the looks around each grab.
            if (const auto k = known_.find(ev.xunmap.window); k != known_.end()) k->second.mapped = false;
        } else if (ev.type == DestroyNotify) {
            known_.erase(ev.xdestroywindow.window);
        }
    }

    // Paints the covered parts of the picture (root pixels, mapped to its scale) opaque black:
    // a grab cannot see beneath our windows, and what they show must never be recorded.
    void clearCover(Image& picture, const std::vector<pixels::IntRect>& cover) const {
        const double sx = double(picture.width()) / grab_.width, sy = double(picture.height()) / grab_.height;
        for (const pixels::IntRect& c : cover) {
            // Outward, so a scaled picture keeps no blended edge of a window.
            const int x0 = std::max(0, int(std::floor((c.x - grab_.x) * sx)));
            const int y0 = std::max(0, int(std::floor((c.y - grab_.y) * sy)));
            const int x1 = std::min(picture.width(), int(std::ceil((c.x + c.width - grab_.x) * sx)));
            const int y1 = std::min(picture.height(), int(std::ceil((c.y + c.height - grab_.y) * sy)));
            for (int y = y0; y < y1; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(picture.row(y));
                std::fill(row + x0, row + std::max(x0, x1), 0xff000000u);
            }
        }
    }

    std::shared_ptr<Image> freeBuffer() {
        for (auto& b : ring_)
            if (b.use_count() == 1 && b->width() == outWidth_ && b->height() == outHeight_) return b;
        auto fresh = std::make_shared<Image>(outWidth_, outHeight_, PixelFormat::bgra8);
        std::erase_if(ring_, [&](const auto& b) { return b->width() != outWidth_ || b->height() != outHeight_; });
        if (ring_.size() < ringSize) ring_.push_back(fresh);
        return fresh;
    }

    // Whether the server drew in the grabbed area, outside our own windows as last seen (what
    // they cover is cleared from the picture anyway), since the last look; clears the record.
    bool drawnInArea(::Display* dpy) {
        if (!damageReported_) return false;
        damageReported_ = false;
        XDamageSubtract(dpy, damage_, None, damaged_);
        int count = 0;
        XRectangle* rects = XFixesFetchRegion(dpy, damaged_, &count);
        bool drawn = false;
        for (int i = 0; i < count && !drawn; ++i) {
            const int left = std::max<int>(rects[i].x, grab_.x), top = std::max<int>(rects[i].y, grab_.y);
            const int right = std::min<int>(rects[i].x + rects[i].width, grab_.x + grab_.width);
            const int bottom = std::min<int>(rects[i].y + rects[i].height, grab_.y + grab_.height);
            if (left >= right || top >= bottom) continue;
            bool ours = false;
            for (const auto& [id, known] : known_) {
                if (!known.seen) continue;
                for (const pixels::IntRect& part : known.parts) {
                    const int x = known.x + part.x, y = known.y + part.y;
                    if (left >= x && top >= y && right <= x + part.width && bottom <= y + part.height) ours = true;
                }
            }
            drawn = !ours;
        }
        if (rects) XFree(rects);
        return drawn;
    }

    // Whether the pointer moved since the last look.
    bool pointerMoved(::Display* dpy) {
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask)) return true;
        const bool moved = rx != pointerX_ || ry != pointerY_;
        pointerX_ = rx, pointerY_ = ry;
        return moved;
    }

    // Clicks, and the moves of our windows (their places added to `cover`).
    void pumpEvents(::Display* dpy, std::vector<pixels::IntRect>& cover) {
        while (XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (damage_ && ev.type == damageEvent_ + XDamageNotify) damageReported_ = true;
            if (damage_ && ev.type == fixesEvent_ + XFixesCursorNotify) changed_ = true;
            const std::size_t covered = cover.size();
            ownWindowChanged(dpy, ev, cover);
            if (cover.size() != covered) changed_ = true;
            if (ev.type != GenericEvent || ev.xcookie.extension != xiOpcode_) continue;
            if (!XGetEventData(dpy, &ev.xcookie)) continue;
            if (ev.xcookie.evtype == XI_RawButtonPress) {
                const auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
                Window rootReturn = 0, child = 0;
                int rx = 0, ry = 0, wx = 0, wy = 0;
                unsigned mask = 0;
                if (raw->detail >= 1 && raw->detail <= 3 &&
                    XQueryPointer(dpy, DefaultRootWindow(dpy), &rootReturn, &child, &rx, &ry, &wx, &wy, &mask)) {
                    const double x = (rx - display_.x) / display_.scale, y = (ry - display_.y) / display_.scale;
                    if (x >= 0 && y >= 0 && x < display_.width && y < display_.height && handlers_.onClick)
                        handlers_.onClick(Click{x, y, raw->detail, clock::monotonicNow()});
                }
            }
            XFreeEventData(dpy, &ev.xcookie);
        }
    }

    void run() {
        ::Display* dpy = conn_.get();
        std::unique_ptr<ShmImage> shm;
        std::unique_ptr<Image> staging;
        double deadline = clock::monotonicNow();
        std::optional<double> anchor;  // a time grabs fall on, once asked for
        double step = interval;        // and the time between two of them
        while (!quit_) {
            applyPending();
            std::string failure;
            std::vector<pixels::IntRect> cover;
            double takenAt = 0;
            bool skipped = false;  // nothing changed: no grab this time
            try {
                if (!shm || shm->get()->width != grab_.width || shm->get()->height != grab_.height) {
                    shm.reset();
                    shm = std::make_unique<ShmImage>(dpy, grab_.width, grab_.height);
                }
                // Looked at before and after the grab, so a window shown, hidden or moved
                // meanwhile is covered in both places; and every place a window went to since
                // the last picture, as the server reported it, with the shape last seen.
                pumpEvents(dpy, cover);
                if (damage_) {
                    // Each test runs, so each keeps its record up to date.
                    const bool drawn = drawnInArea(dpy);
                    const bool moved = cursor_ && pointerMoved(dpy);
                    const double now = clock::monotonicNow();
                    if (!(changed_.exchange(false) || drawn || moved || now - lastGrab_ >= stillInterval)) {
                        if (conn_.lost()) failure = "the X server went away";
                        skipped = true;
                    } else {
                        lastGrab_ = now;
                    }
                }
            } catch (const ScreenCaptureError& e) {
                failure = e.what();
            }
            if (failure.empty() && !skipped) try {
                    addOwnCover(dpy, cover);
                    if (handlers_.aroundGrab) handlers_.aroundGrab(false);
                    lastError = 0;
                    // The server copies the pixels between the request and its reply; the middle of
                    // that round trip is when the picture was taken, within half of it.
                    const double asked = clock::monotonicNow();
                    if (!XShmGetImage(dpy, DefaultRootWindow(dpy), shm->get(), grab_.x, grab_.y, AllPlanes) ||
                        lastError || conn_.lost())
                        failure = conn_.lost() ? "the X server went away" : "the screen can't be read";
                    takenAt = (asked + clock::monotonicNow()) / 2;
                    if (handlers_.aroundGrab) handlers_.aroundGrab(true);
                    if (failure.empty()) {
                        // The grab's reply came after every event of a move made before the grab.
                        pumpEvents(dpy, cover);
                        addOwnCover(dpy, cover);
                    }
                } catch (const ScreenCaptureError& e) {
                    failure = e.what();
                }
            if (failure.empty() && !skipped) {
                std::shared_ptr<Image> out = freeBuffer();
                const XImage* img = shm->get();
                const ImageView grabbed{img->width, img->height, img->bytes_per_line, PixelFormat::bgra8,
                                        reinterpret_cast<const std::uint8_t*>(img->data)};
                if (img->width == outWidth_ && img->height == outHeight_) {
                    // The server leaves the fourth byte undefined: the screen is opaque.
                    for (int y = 0; y < outHeight_; ++y) {
                        const auto* from = reinterpret_cast<const std::uint32_t*>(grabbed.row(y));
                        auto* to = reinterpret_cast<std::uint32_t*>(out->row(y));
                        for (int x = 0; x < outWidth_; ++x) to[x] = from[x] | 0xff000000u;
                    }
                } else {
                    pixels::scaleRows(grabbed, {0, 0, img->width, img->height}, outWidth_, outHeight_, 0, outHeight_,
                                      out->data(), out->stride());
                    for (int y = 0; y < outHeight_; ++y) {
                        auto* row = reinterpret_cast<std::uint32_t*>(out->row(y));
                        for (int x = 0; x < outWidth_; ++x) row[x] |= 0xff000000u;
                    }
                }
                // A compositing manager paints windows a little after they change: the screen
                // may still show a window where it was a moment ago. What our windows covered
                // lately is cleared too.
                recent_.push_back({takenAt, cover});
                while (!recent_.empty() && recent_.front().first < takenAt - coverMemory) recent_.pop_front();
                for (const auto& [when, rects] : recent_) clearCover(*out, rects);
                // The pointer is not ours to hide: it is drawn over a cleared part too.
                if (cursor_ && fixes_) drawCursor(dpy, *out, grab_);
                if (conn_.lost())
                    failure = "the X server went away";
                else if (handlers_.onPicture)
                    handlers_.onPicture(Picture{out, takenAt});
            }
            if (!failure.empty()) {
                if (handlers_.onStopped) handlers_.onStopped(failure);
                return;
            }
            // Absolute deadlines. A grab that came a little late is made up at once, so a busy
            // moment costs no picture; after a long stall the count starts again from now.
            deadline += step;
            const double now = clock::monotonicNow();
            if (now - deadline > step) deadline = now;
            {
                std::lock_guard lock(mutex_);
                if (align_) anchor = std::exchange(align_, std::nullopt), step = alignInterval_;
            }
            // On the times asked for, after a stall too; moved later only, so pictures never
            // come faster than the interval.
            if (anchor) deadline = *anchor + std::ceil((deadline - *anchor) / step - 1e-9) * step;
            clock::sleepUntil(deadline);
        }
    }

    static constexpr double interval = 1.0 / 60;
    static constexpr double coverMemory = 0.1;  // seconds a window's old place stays cleared
    static constexpr std::size_t ringSize = 6;
    static constexpr double stillInterval = 1.0;  // seconds between grabs of a still screen

    Connection conn_;
    CaptureHandlers handlers_;
    Display display_;
    bool fixes_ = false;
    bool shape_ = false;
    int shapeEvent_ = 0;
    int xiOpcode_ = -1;
    int fixesEvent_ = 0, damageEvent_ = 0;
    Damage damage_ = 0;          // onlyChanges: the screen's drawing, reported to us
    XserverRegion damaged_ = 0;  // where it was drawn on, fetched at each look
    bool damageReported_ = true;
    std::atomic<bool> changed_{true};  // the next tick grabs whatever the screen did
    double lastGrab_ = 0;
    int pointerX_ = -1, pointerY_ = -1;
    std::mutex mutex_;
    std::optional<Pending> pending_;
    std::optional<double> align_;      // a time grabs should fall on, not yet in force
    double alignInterval_ = interval;  // with the time between two grabs
    std::vector<std::uint64_t> own_;
    pixels::IntRect grab_;
    int outWidth_ = 0, outHeight_ = 0;
    std::vector<std::shared_ptr<Image>> ring_;
    std::deque<std::pair<double, std::vector<pixels::IntRect>>> recent_;  // grab time, our windows
    std::map<std::uint64_t, Known> known_;
    std::atomic<bool> cursor_{true};
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

}  // namespace

std::vector<Display> displays() {
    Connection conn;
    return monitorsOf(conn.get());
}

std::optional<Point> pointerLocation() {
    // One connection kept for the process: the render loop asks 60 times a second.
    static std::mutex mutex;
    static std::unique_ptr<Connection> conn;
    std::lock_guard lock(mutex);
    try {
        if (!conn || conn->lost()) conn = std::make_unique<Connection>();
    } catch (const ScreenCaptureError&) {
        return std::nullopt;
    }
    ::Display* dpy = conn->get();
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask) || conn->lost())
        return std::nullopt;
    return Point{double(rx), double(ry)};
}

std::unique_ptr<ScreenStream> startCapture(std::uint32_t displayId, const Area& area, int width, int height,
                                           CaptureHandlers handlers) {
    return std::make_unique<X11Stream>(displayId, area, width, height, std::move(handlers));
}

}  // namespace tavo::screen_capture
