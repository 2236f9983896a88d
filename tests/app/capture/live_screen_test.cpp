// The screen source on a real X server (Xvfb), started around this test by
// scripts/with-display-and-sound: a window with a known pattern and a moving block is captured
// with the cursor, each picture showing its own area; the app's own windows never reach a
// picture (they are cleared by their shapes); clicks arrive with their place; a capture whose X server dies is cleared and reported.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/capture/camera_source.h"
#include "app/capture/screen_source.h"
#include "platform/clock/monotonic_clock.h"

// Xlib's macros (Bool, Status, None) clash with Qt's headers, so it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace tavo::app {
namespace {

using namespace std::chrono_literals;

// The pattern: red and green are x and y modulo 256, blue their high bits (never above 0x74);
// the moving block is pure white, so it can never be mistaken for the pattern.
std::uint32_t patternAt(int x, int y) {
    const std::uint32_t b = std::uint32_t(((x >> 8) << 4) | (y >> 8));
    return (std::uint32_t(x & 255) << 16) | (std::uint32_t(y & 255) << 8) | b;
}

constexpr int stripTop = 1000, stripHeight = 60, blockWidth = 60;

// An override-redirect window over the whole screen showing the pattern, whose block in the strip
// at the bottom moves 8 pixels every 1/60 s on a thread of its own.
class PatternWindow {
public:
    PatternWindow() {
        dpy_ = XOpenDisplay(nullptr);
        if (!dpy_) return;
        const int screen = DefaultScreen(dpy_);
        width_ = DisplayWidth(dpy_, screen);
        height_ = DisplayHeight(dpy_, screen);
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        window_ = XCreateWindow(dpy_, RootWindow(dpy_, screen), 0, 0, unsigned(width_), unsigned(height_), 0,
                                CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attrs);
        // The picture lives in the window's background, so the server itself repaints whatever
        // another window uncovers.
        pixmap_ = XCreatePixmap(dpy_, window_, unsigned(width_), unsigned(height_), 24);
        gc_ = XCreateGC(dpy_, pixmap_, 0, nullptr);
        std::vector<std::uint32_t> pixels(std::size_t(width_) * std::size_t(height_));
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                pixels[std::size_t(y) * std::size_t(width_) + std::size_t(x)] = patternAt(x, y);
        put(pixels.data(), 0, width_, height_);
        XSetWindowBackgroundPixmap(dpy_, window_, pixmap_);
        XMapRaised(dpy_, window_);
        XClearWindow(dpy_, window_);
        XSync(dpy_, False);
        thread_ = std::thread([this] { move(); });
    }
    ~PatternWindow() {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
        if (!dpy_) return;
        XFreeGC(dpy_, gc_);
        XFreePixmap(dpy_, pixmap_);
        XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }
    int width() const { return width_; }
    void warpPointer(int x, int y) {
        std::lock_guard lock(mutex_);
        XWarpPointer(dpy_, None, DefaultRootWindow(dpy_), 0, 0, 0, 0, x, y);
        XSync(dpy_, False);
    }

private:
    void put(std::uint32_t* pixels, int top, int w, int h) {
        XImage* img = XCreateImage(dpy_, DefaultVisual(dpy_, DefaultScreen(dpy_)), 24, ZPixmap, 0,
                                   reinterpret_cast<char*>(pixels), unsigned(w), unsigned(h), 32, 0);
        XPutImage(dpy_, pixmap_, gc_, img, 0, 0, 0, top, unsigned(w), unsigned(h));
        img->data = nullptr;
        XDestroyImage(img);
    }
    void move() {
        std::vector<std::uint32_t> strip(std::size_t(width_) * stripHeight);
        int step = 0;
        while (!quit_) {
            const int left = (step++ * 8) % (width_ - blockWidth);
            for (int y = 0; y < stripHeight; ++y)
                for (int x = 0; x < width_; ++x)
                    strip[std::size_t(y) * std::size_t(width_) + std::size_t(x)] =
                        (x >= left && x < left + blockWidth) ? 0xffffffu : patternAt(x, stripTop + y);
            {
                // The window shows the new strip in one request: it is never seen half redrawn.
                std::lock_guard lock(mutex_);
                put(strip.data(), stripTop, width_, stripHeight);
                XClearArea(dpy_, window_, 0, stripTop, unsigned(width_), stripHeight, False);
                XSync(dpy_, False);
            }
            std::this_thread::sleep_for(16ms);
        }
    }

    Display* dpy_ = nullptr;
    Window window_ = 0;
    Pixmap pixmap_ = 0;
    GC gc_ = nullptr;
    int width_ = 0, height_ = 0;
    std::mutex mutex_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

// Pixels of the frame that differ from the pattern at the frame's area, outside the strip and
// outside the box around the pointer, where the cursor is drawn.
int mismatches(const ScreenFrame& f, int pointerX, int pointerY) {
    int bad = 0;
    const Image& img = *f.buffer;
    for (int j = 0; j < img.height(); ++j) {
        const int y = int(f.rect.y) + j;
        if (y >= stripTop && y < stripTop + stripHeight) continue;
        const std::uint8_t* row = img.row(j);
        for (int i = 0; i < img.width(); ++i) {
            const int x = int(f.rect.x) + i;
            if (std::abs(x - pointerX) < 40 && std::abs(y - pointerY) < 40) continue;
            const std::uint32_t want = patternAt(x, y);
            const std::uint8_t* p = row + 4 * i;
            if (p[0] != (want & 255) || p[1] != ((want >> 8) & 255) || p[2] != ((want >> 16) & 255) || p[3] != 255)
                ++bad;
        }
    }
    return bad;
}

TEST(LiveCapture, ScreenAtSixtyPicturesASecondWithTheCursorEachPictureItsOwnArea) {
    PatternWindow window;
    ASSERT_TRUE(window.ok()) << "no X display";
    const int px = 700, py = 500;
    window.warpPointer(px, py);
    ScreenSource source;
    source.start(0, false);
    ASSERT_TRUE(source.running());
    EXPECT_EQ(source.displayBounds(), (Rect{0, 0, 1920, 1080}));

    // The rate, on an area of the size the render loop asks for around a framed area.
    {
        // Asked for until pictures of that area come.
        for (int i = 0; i < 400; ++i) {
            const auto f = source.latest.get();
            if (f && f->rect.width == 1200) break;
            source.request({300, 150, 1200, 800}, false);
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(source.latest.get());
        ASSERT_EQ(source.latest.get()->rect.width, 1200);
        // The reference, measured at the same time: a bare loop grabbing the same area through
        // shared memory on 60 Hz deadlines, which tells what this machine and its X server can
        // deliver at the moment.
        std::atomic<bool> quit{false};
        std::atomic<int> ticks{0};
        std::thread reference([&] {
            Display* dpy = XOpenDisplay(nullptr);
            if (!dpy) return;
            XShmSegmentInfo info{};
            XImage* img = XShmCreateImage(dpy, DefaultVisual(dpy, 0), 24, ZPixmap, nullptr, &info, 1200, 800);
            info.shmid = shmget(IPC_PRIVATE, std::size_t(img->bytes_per_line) * 800, IPC_CREAT | 0600);
            info.shmaddr = img->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
            XShmAttach(dpy, &info);
            XSync(dpy, False);
            shmctl(info.shmid, IPC_RMID, nullptr);
            std::vector<std::uint8_t> copy(std::size_t(img->bytes_per_line) * 800);
            double deadline = clock::monotonicNow();
            while (!quit) {
                XShmGetImage(dpy, DefaultRootWindow(dpy), img, 300, 150, AllPlanes);
                std::memcpy(copy.data(), img->data, copy.size());
                ++ticks;
                deadline += 1.0 / 60;
                const double now = clock::monotonicNow();
                if (now - deadline > 1.0 / 60) deadline = now;
                clock::sleepUntil(deadline);
            }
            XShmDetach(dpy, &info);
            shmdt(info.shmaddr);
            img->data = nullptr;
            XDestroyImage(img);
            XCloseDisplay(dpy);
        });
        std::this_thread::sleep_for(100ms);
        const auto a = source.latest.get();
        ASSERT_TRUE(a);
        const int ticks0 = ticks;
        const double t0 = clock::monotonicNow();
        std::this_thread::sleep_for(1500ms);
        const auto b = source.latest.get();
        const int ticks1 = ticks;
        const double elapsed = clock::monotonicNow() - t0;
        quit = true;
        reference.join();
        const double rate = double(b->sequence - a->sequence) / elapsed, reachable = (ticks1 - ticks0) / elapsed;
        std::printf("captured %.1f pictures/s of 1200 x 800; a bare grab loop beside it made %.1f/s\n", rate,
                    reachable);
#ifndef __SANITIZE_ADDRESS__
        // Instrumented builds copy pixels too slowly to say anything about the rate.
        EXPECT_GE(rate, 58.0 / 60 * std::min(60.0, reachable));
#endif
    }

    // Areas asked for while pictures flow; every picture must show exactly its own area.
    const Rect areas[] = {{400, 300, 640, 400}, {600, 200, 641, 800}, {100, 100, 1200, 1000}, {0, 0, 1920, 1080}};
    std::uint64_t firstSeq = 0, lastSeq = 0;
    double firstTime = 0, lastTime = 0;
    int checked = 0, withCursor = 0;
    std::vector<int> blockAt;
    const double start = clock::monotonicNow();
    std::uint64_t seen = 0;
    while (clock::monotonicNow() - start < 1.6) {
        const double now = clock::monotonicNow();
        // A new area every 0.4 s, asked for again until it is in force.
        const Rect& want = areas[std::min(3, int((now - start) / 0.4))];
        if (const auto req = source.requested.get(); req && (req->rect.x != want.x || req->rect.y != want.y))
            source.request(want, false);
        const auto f = source.latest.get();
        if (f && f->sequence != seen) {
            seen = f->sequence;
            if (!firstSeq) firstSeq = f->sequence, firstTime = now;
            lastSeq = f->sequence, lastTime = now;
            ASSERT_EQ(f->buffer->width(), int(std::lround(f->rect.width)));
            ASSERT_EQ(f->buffer->height(), int(std::lround(f->rect.height)));
            if (seen % 3 == 0) {
                ++checked;
                EXPECT_EQ(mismatches(*f, px, py), 0)
                    << "picture " << seen << " area (" << f->rect.x << ", " << f->rect.y << ", " << f->rect.width
                    << ", " << f->rect.height << ")";
                // The cursor: something other than the pattern right below and right of the hot spot.
                const int cx = px - int(f->rect.x), cy = py - int(f->rect.y);
                if (cx >= 0 && cy >= 0 && cx + 12 < f->buffer->width() && cy + 12 < f->buffer->height()) {
                    int changed = 0;
                    for (int j = -6; j <= 6; ++j)
                        for (int i = -6; i <= 6; ++i) {
                            const std::uint32_t pattern = patternAt(px + i, py + j);
                            const std::uint8_t* p = f->buffer->row(cy + j) + 4 * (cx + i);
                            changed += p[0] != (pattern & 255) || p[1] != ((pattern >> 8) & 255);
                        }
                    withCursor += changed > 10;
                }
            }
            // Where the moving block is, in every picture that shows the strip.
            if (f->rect.y <= stripTop + 30 && f->rect.maxY() > stripTop + 30) {
                const std::uint8_t* row = f->buffer->row(stripTop + 30 - int(f->rect.y));
                for (int i = 0; i < f->buffer->width(); ++i)
                    if (row[4 * i] == 255 && row[4 * i + 1] == 255 && row[4 * i + 2] == 255) {
                        blockAt.push_back(int(f->rect.x) + i);
                        break;
                    }
            }
        }
        std::this_thread::sleep_for(1ms);
    }
    const double rate = double(lastSeq - firstSeq) / (lastTime - firstTime);
    std::printf("captured %.1f pictures/s while checking them, checked %d, cursor in %d\n", rate, checked, withCursor);
    EXPECT_GT(checked, 8);
    EXPECT_GT(withCursor, 5);
    const auto req = source.requested.get();
    ASSERT_TRUE(req);
    EXPECT_EQ(req->rect.y, 0) << "the last area asked for is in force";
    // The pictures are live: the block was seen in several places.
    std::sort(blockAt.begin(), blockAt.end());
    blockAt.erase(std::unique(blockAt.begin(), blockAt.end()), blockAt.end());
    EXPECT_GE(blockAt.size(), 3u);
    source.stop();
    EXPECT_FALSE(source.latest.get());
}

// A window of the app's own, filled with magenta, which the pattern never shows.
class OwnPanel {
public:
    OwnPanel(int x, int y, int w, int h) : x_(x), y_(y), w_(w), h_(h) {
        dpy_ = XOpenDisplay(nullptr);
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        attrs.background_pixel = 0xff00ff;
        window_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
        XSync(dpy_, False);
    }
    ~OwnPanel() { XCloseDisplay(dpy_); }
    std::uint64_t id() const { return window_; }
    void show(bool on) {
        if (on)
            XMapRaised(dpy_, window_);
        else
            XUnmapWindow(dpy_, window_);
        XSync(dpy_, False);
    }
    // Leaves a ring `border` wide: the inside is no part of the window, as the dim's hole.
    void cutHole(int border) {
        const auto box = [](int x, int y, int w, int h) {
            return XRectangle{short(x), short(y), static_cast<unsigned short>(w), static_cast<unsigned short>(h)};
        };
        XRectangle ring[] = {box(0, 0, w_, border), box(0, h_ - border, w_, border),
                             box(0, border, border, h_ - 2 * border),
                             box(w_ - border, border, border, h_ - 2 * border)};
        XShapeCombineRectangles(dpy_, window_, ShapeBounding, 0, 0, ring, 4, ShapeSet, Unsorted);
        XSync(dpy_, False);
        border_ = border;
    }
    void unshape() {
        XShapeCombineMask(dpy_, window_, ShapeBounding, 0, 0, 0, ShapeSet);
        XSync(dpy_, False);
        border_ = 0;
    }
    // Moves the window without telling anyone; for the capture thread while the test waits.
    void moveTo(int x, int y) {
        XMoveWindow(dpy_, window_, x, y);
        XSync(dpy_, False);
    }
    bool covers(int x, int y) const {
        const bool inPanel = x >= x_ && y >= y_ && x < x_ + w_ && y < y_ + h_;
        const bool inHole = x >= x_ + border_ && y >= y_ + border_ && x < x_ + w_ - border_ && y < y_ + h_ - border_;
        return inPanel && !(border_ > 0 && inHole);
    }
    // Magenta pixels of the frame inside the panel's rectangle.
    int seenIn(const ScreenFrame& f) const {
        int n = 0;
        for (int y = std::max(y_, int(f.rect.y)); y < std::min(y_ + h_, int(f.rect.maxY())); ++y)
            for (int x = std::max(x_, int(f.rect.x)); x < std::min(x_ + w_, int(f.rect.maxX())); ++x) {
                const std::uint8_t* p = f.buffer->row(y - int(f.rect.y)) + 4 * (x - int(f.rect.x));
                n += p[0] == 255 && p[1] == 0 && p[2] == 255;
            }
        return n;
    }

private:
    Display* dpy_ = nullptr;
    Window window_ = 0;
    int x_, y_, w_, h_;
    int border_ = 0;
};

TEST(LiveCapture, NoPixelOfOurOwnWindowsReachesAPicture) {
    PatternWindow window;
    ASSERT_TRUE(window.ok()) << "no X display";
    OwnPanel panel(500, 300, 300, 200);
    // Counts the pictures and the magenta pixels in them while the panel blinks over the area.
    auto watch = [&](ScreenSource& source) {
        std::uint64_t seen = 0;
        int pictures = 0, magenta = 0;
        const double start = clock::monotonicNow();
        int phase = -1;
        while (clock::monotonicNow() - start < 0.8) {
            const int now = int((clock::monotonicNow() - start) / 0.1);
            if (now != phase) panel.show((phase = now) % 2 == 0);
            const auto f = source.latest.get();
            if (f && f->sequence != seen) {
                seen = f->sequence;
                ++pictures;
                magenta += panel.seenIn(*f);
            }
            std::this_thread::sleep_for(1ms);
        }
        panel.show(false);
        return std::pair{pictures, magenta};
    };
    {
        // The check itself sees the panel when capture is not told about it.
        ScreenSource plain;
        plain.start(0, false);
        const auto [pictures, magenta] = watch(plain);
        ASSERT_GT(pictures, 10);
        ASSERT_GT(magenta, 0) << "the panel shows in an ordinary capture";
    }
    ScreenSource source;
    source.setOwnWindows({panel.id()});
    source.start(0, false);
    const auto [pictures, magenta] = watch(source);
    EXPECT_EQ(magenta, 0);
    EXPECT_GT(pictures, 3) << "pictures still come while the panel is away";
    // Hidden again: the live picture comes back.
    const auto before = source.latest.get()->sequence;
    std::this_thread::sleep_for(200ms);
    EXPECT_GT(source.latest.get()->sequence, before + 2);
}

TEST(LiveCapture, OurWindowsAreClearedByTheirShapeAndTheRestStaysLive) {
    PatternWindow window;
    ASSERT_TRUE(window.ok()) << "no X display";
    window.warpPointer(60, 60);
    // A shaped panel (a ring, like the dim around the frame) and a plain one beside it.
    OwnPanel ring(500, 300, 300, 200);
    ring.cutHole(40);
    ring.show(true);
    OwnPanel plain(900, 300, 120, 80);
    plain.show(true);
    ScreenSource source;
    source.setOwnWindows({ring.id(), plain.id()});
    source.start(0, false);
    // Pictures keep coming while our windows show (a busy machine may take its time).
    std::optional<ScreenFrame> f;
    for (const double start = clock::monotonicNow(); clock::monotonicNow() - start < 5;) {
        f = source.latest.get();
        if (f && f->sequence > 5) break;
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(f && f->sequence > 5) << "pictures stopped while our windows show";
    int uncleared = 0, cleared = 0, wrong = 0;
    for (int j = 0; j < f->buffer->height(); ++j) {
        const int y = int(f->rect.y) + j;
        if (y >= stripTop && y < stripTop + stripHeight) continue;
        for (int i = 0; i < f->buffer->width(); ++i) {
            const int x = int(f->rect.x) + i;
            if (std::abs(x - 60) < 40 && std::abs(y - 60) < 40) continue;  // the cursor
            const std::uint8_t* p = f->buffer->row(j) + 4 * i;
            const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255;
            if (ring.covers(x, y) || plain.covers(x, y)) {
                cleared += black;
                uncleared += !black;
            } else {
                const std::uint32_t want = patternAt(x, y);
                wrong += p[0] != (want & 255) || p[1] != ((want >> 8) & 255) || p[2] != ((want >> 16) & 255);
            }
        }
    }
    EXPECT_EQ(uncleared, 0) << "pixels of our windows in the picture";
    EXPECT_EQ(cleared, 300 * 200 - 220 * 120 + 120 * 80);
    EXPECT_EQ(wrong, 0) << "the hole and everything else show the screen";
}

// Magenta pixels anywhere in a picture.
int magentaIn(const ScreenFrame& f) {
    int n = 0;
    for (int y = 0; y < f.buffer->height(); ++y)
        for (int x = 0; x < f.buffer->width(); ++x) {
            const std::uint8_t* p = f.buffer->row(y) + 4 * x;
            n += p[0] == 255 && p[1] == 0 && p[2] == 255;
        }
    return n;
}

TEST(LiveCapture, AWindowOfOursThatMovesAwayForTheGrabOnlyIsClearedThere) {
    PatternWindow window;
    ASSERT_TRUE(window.ok()) << "no X display";
    window.warpPointer(60, 60);
    // Ours sits at one place whenever capture looks at its windows, and at another, far off,
    // while the screen is grabbed: as when the frame panel moves twice within one picture on a
    // busy machine. Where it goes it may also show more of itself than where it was seen.
    for (const bool reshape : {false, true}) {
        SCOPED_TRACE(reshape ? "moved and reshaped" : "moved");
        OwnPanel panel(100, 300, 200, 150);
        panel.cutHole(50);
        panel.show(true);
        std::atomic<bool> dodging{false};
        ScreenSource::Backend backend = ScreenSource::systemBackend();
        const auto start = backend.startCapture;
        backend.startCapture = [&](std::uint32_t id, const screen_capture::Area& area, int w, int h,
                                   screen_capture::CaptureHandlers handlers) {
            handlers.aroundGrab = [&](bool grabbed) {
                if (!dodging) return;
                if (grabbed) {
                    if (reshape) panel.cutHole(50);
                    panel.moveTo(100, 300);
                } else {
                    panel.moveTo(700, 300);
                    if (reshape) panel.unshape();
                }
            };
            return start(id, area, w, h, std::move(handlers));
        };
        auto watch = [&](ScreenSource& source) {
            source.start(0, false);
            dodging = true;
            std::uint64_t seen = 0;
            int pictures = 0, magenta = 0;
            for (const double t0 = clock::monotonicNow(); clock::monotonicNow() - t0 < 5 && pictures < 20;) {
                const auto f = source.latest.get();
                if (f && f->sequence != seen && f->sequence > 2) {
                    seen = f->sequence;
                    ++pictures;
                    magenta += magentaIn(*f);
                }
                std::this_thread::sleep_for(2ms);
            }
            source.stop();
            dodging = false;
            return std::pair{pictures, magenta};
        };
        {
            // The check itself sees the panel where it goes for the grab.
            ScreenSource plain(backend);
            const auto [pictures, magenta] = watch(plain);
            ASSERT_GE(pictures, 20);
            ASSERT_GT(magenta, 0) << "the panel shows in an ordinary capture";
        }
        ScreenSource source(backend);
        source.setOwnWindows({panel.id()});
        const auto [pictures, magenta] = watch(source);
        EXPECT_GE(pictures, 20);
        EXPECT_EQ(magenta, 0) << "pixels of our window where it was only during the grab";
    }
}

// Cleared pixels in a picture: black where the pattern is not, away from the cursor at (60, 60).
int blackIn(const ScreenFrame& f) {
    int n = 0;
    for (int y = 0; y < f.buffer->height(); ++y)
        for (int x = 0; x < f.buffer->width(); ++x) {
            const int sx = int(f.rect.x) + x, sy = int(f.rect.y) + y;
            if ((std::abs(sx - 60) < 40 && std::abs(sy - 60) < 40) || patternAt(sx, sy) == 0) continue;
            const std::uint8_t* p = f.buffer->row(y) + 4 * x;
            n += p[0] == 0 && p[1] == 0 && p[2] == 0;
        }
    return n;
}

TEST(LiveCapture, AHiddenWindowOfOursThatMovesClearsNothing) {
    PatternWindow window;
    ASSERT_TRUE(window.ok()) << "no X display";
    window.warpPointer(60, 60);
    // Shown once, so capture knows it; then hidden, and kept moving as the frame panel is kept
    // in step with a moving view while its marks are off the screen.
    OwnPanel panel(500, 300, 300, 200);
    panel.show(true);
    ScreenSource source;
    source.setOwnWindows({panel.id()});
    source.start(0, false);
    auto picturesAfter = [&](std::uint64_t from, int count, const std::function<void(int)>& meanwhile) {
        int pictures = 0, black = 0;
        std::uint64_t seen = from;
        for (const double t0 = clock::monotonicNow(); clock::monotonicNow() - t0 < 5 && pictures < count;) {
            meanwhile(pictures);
            const auto f = source.latest.get();
            if (f && f->sequence > seen) {
                seen = f->sequence;
                ++pictures;
                black += blackIn(*f);
            }
            std::this_thread::sleep_for(2ms);
        }
        return std::pair{pictures, black};
    };
    const auto [shown, clearedWhileShown] = picturesAfter(0, 5, [](int) {});
    ASSERT_EQ(shown, 5);
    ASSERT_GT(clearedWhileShown, 0) << "the shown panel is cleared";
    panel.show(false);
    std::this_thread::sleep_for(300ms);  // where it showed is forgotten
    const auto after = source.latest.get()->sequence;
    int step = 0;
    const auto [pictures, black] = picturesAfter(after, 20, [&](int) {
        ++step;
        panel.moveTo(100 + (step * 37) % 800, 100 + (step * 23) % 500);
    });
    source.stop();
    EXPECT_GE(pictures, 20);
    EXPECT_EQ(black, 0) << "a hidden window of ours was cleared where it moved";
}

// Grabs moved to fall half an interval away from where they fell: the render loop puts them in
// the middle of a take's frames.
TEST(LiveCapture, GrabsFallOnTheTimesAskedFor) {
    ScreenSource source;
    source.start(0, false);
    ASSERT_TRUE(source.running());
    // The grab times of the next `count` pictures (fewer on a machine too busy to deliver them
    // within 5 s).
    auto grabs = [&](std::size_t count) {
        std::vector<double> times;
        std::uint64_t seen = 0;
        const double until = clock::monotonicNow() + 5;
        while (times.size() < count && clock::monotonicNow() < until) {
            if (const auto f = source.latest.get(); f && f->sequence != seen) {
                seen = f->sequence;
                times.push_back(f->time);
            }
            std::this_thread::sleep_for(1ms);
        }
        return times;
    };
    // How far each grab falls from the nearest 1/60 s step from `t` (seconds), middle value.
    auto offMedian = [](std::vector<double> times, double t) {
        for (double& x : times) x = std::abs(std::remainder(x - t, 1.0 / 60));
        std::sort(times.begin(), times.end());
        return times.empty() ? 1.0 : times[times.size() / 2];
    };
    const std::vector<double> before = grabs(10);
    ASSERT_EQ(before.size(), 10u);
    const double asked = before.back() + 0.1 + 0.5 / 60;
    EXPECT_GT(offMedian(before, asked), 0.004) << "already on the asked-for times";
    source.alignGrabs(asked);
    grabs(2);  // the grab already under way
    const std::vector<double> after = grabs(20);
    ASSERT_EQ(after.size(), 20u);
    // A grab is stamped in the middle of its round trip, a little after it began; a busy
    // machine wakes the capture a little late now and then.
    EXPECT_LT(offMedian(after, asked), 0.003);
    source.stop();

    // A capture held up (here by its own handler) goes back to those times.
    std::mutex mutex;
    std::vector<double> times;
    std::atomic<bool> stall{false};
    screen_capture::CaptureHandlers handlers;
    handlers.onPicture = [&](screen_capture::Picture p) {
        std::size_t count;
        {
            std::lock_guard lock(mutex);
            times.push_back(p.time);
            count = times.size();
        }
        // Until half a grab's interval off the asked-for times, 50 ms on: counting afresh from
        // there, the grabs would fall that far off them.
        if (count == 10) {
            const double late = clock::monotonicNow() + 0.05;
            clock::sleepUntil(asked + (std::ceil((late - asked) * 60) + 0.5) / 60);
            stall = true;
        }
    };
    auto stream = screen_capture::startCapture(0, {0, 0, 640, 400}, 640, 400, handlers);
    stream->alignGrabs(asked, 60);
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(mutex);
            if (times.size() >= 40) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    stream->stop();
    ASSERT_TRUE(stall);
    ASSERT_GE(times.size(), 40u);
    EXPECT_LT(offMedian(std::vector<double>(times.end() - 20, times.end()), asked), 0.003);
}

TEST(LiveCapture, ClicksOnTheDisplayArriveWithTheirPlace) {
    PatternWindow window;
    ASSERT_TRUE(window.ok()) << "no X display";
    ScreenSource source;
    std::mutex mutex;
    std::vector<screen_capture::Click> clicks;
    source.onClick = [&](const screen_capture::Click& c) {
        std::lock_guard lock(mutex);
        clicks.push_back(c);
    };
    source.start(0, false);
    std::this_thread::sleep_for(100ms);
    window.warpPointer(321, 234);
    const double before = clock::monotonicNow();
    ASSERT_EQ(std::system("xdotool click 1 && xdotool click 3"), 0);
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard lock(mutex);
            if (clicks.size() >= 2) break;
        }
        std::this_thread::sleep_for(5ms);
    }
    std::lock_guard lock(mutex);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].button, 1);
    EXPECT_EQ(clicks[1].button, 3);
    for (const auto& c : clicks) {
        EXPECT_EQ(c.x, 321);
        EXPECT_EQ(c.y, 234);
        EXPECT_GE(c.time, before);
        EXPECT_LE(c.time, clock::monotonicNow());
    }
}

TEST(LiveCapture, ACaptureWhoseXServerDiesIsClearedReportedAndRetried) {
    // A second X server of our own, so this one can be killed.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        // Not holding the test's output open, so nothing waits on it.
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // The server goes on every way out of this test.
    struct Reaper {
        pid_t pid;
        bool done = false;
        void reap() {
            if (done) return;
            done = true;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        ~Reaper() { reap(); }
    } reaper{pid};
    char number[16] = {};
    const ssize_t got = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    ASSERT_GT(got, 0);
    const std::string display = ":" + std::string(number, std::size_t(got)).substr(0, std::string(number).find('\n'));
    const std::string before = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", display.c_str(), 1);

    ScreenSource::Backend backend = ScreenSource::systemBackend();
    backend.retryInterval = 0.1;
    ScreenSource source(backend);
    std::mutex mutex;
    std::vector<std::string> problems;
    source.onProblem = [&](const std::string& p) {
        std::lock_guard lock(mutex);
        problems.push_back(p);
    };
    // The new server may still be settling in on a busy machine.
    bool started = false;
    for (int i = 0; i < 100 && !started; ++i) {
        try {
            source.start(0, false);
            started = true;
        } catch (const ScreenSourceError&) {
            std::this_thread::sleep_for(50ms);
        }
    }
    if (!started) GTEST_SKIP() << "the private X server " << display << " did not answer within 5 s";
    for (int i = 0; i < 200 && !source.latest.get(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(source.latest.get());
    reaper.reap();
    for (int i = 0; i < 400; ++i) {
        {
            std::lock_guard lock(mutex);
            if (!problems.empty()) break;
        }
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(source.running());
    EXPECT_FALSE(source.latest.get()) << "no frozen screen";
    {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(problems.empty());
        EXPECT_EQ(problems.front(), "Screen capture stopped");
    }
    source.stop();
    setenv("DISPLAY", before.c_str(), 1);
}

// A plain window of the test's own, filled black, that the test draws on when it likes.
struct StillWindow {
    Display* dpy = XOpenDisplay(nullptr);
    Window window = 0;
    GC gc = nullptr;
    StillWindow(int x, int y, int w, int h) {
        if (!dpy) return;
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        attrs.background_pixel = 0;
        window = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
        gc = XCreateGC(dpy, window, 0, nullptr);
        XMapRaised(dpy, window);
        XSync(dpy, False);
    }
    ~StillWindow() {
        if (!dpy) return;
        XFreeGC(dpy, gc);
        XDestroyWindow(dpy, window);
        XCloseDisplay(dpy);
    }
    void fill(int x, int y, int w, int h, unsigned long pixel) {
        XSetForeground(dpy, gc, pixel);
        XFillRectangle(dpy, window, gc, x, y, unsigned(w), unsigned(h));
        XSync(dpy, False);
    }
};

TEST(LiveCapture, AStillScreenIsGrabbedOnceASecondAndEveryChangeAtOnce) {
    StillWindow desk(0, 0, 1920, 1080);
    ASSERT_TRUE(desk.dpy) << "no X display";
    StillWindow ours(1200, 100, 300, 300);  // stands for one of the app's panels
    desk.fill(0, 0, 1920, 1080, 0x202020);
    XWarpPointer(desk.dpy, None, DefaultRootWindow(desk.dpy), 0, 0, 0, 0, 1800, 1000);
    XSync(desk.dpy, False);
    ScreenSource source;
    source.onlyChanges = true;
    source.setOwnWindows({std::uint64_t(ours.window)});
    source.start(0, false);
    ASSERT_TRUE(source.running());
    const auto sequence = [&] {
        const auto f = source.latest.get();
        return f ? f->sequence : 0;
    };
    for (int i = 0; i < 400 && !sequence(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(sequence());
    std::this_thread::sleep_for(300ms);

    // Nothing changes: about one picture a second (a capture of every tick makes 60).
    std::uint64_t before = sequence();
    std::this_thread::sleep_for(2000ms);
    EXPECT_LE(sequence() - before, 3u) << "pictures of a still screen";

    // Drawing on the screen brings a picture at once, showing the drawing.
    const auto waitNew = [&](std::uint64_t after) {
        const double t0 = clock::monotonicNow();
        while (sequence() == after && clock::monotonicNow() - t0 < 0.5) std::this_thread::sleep_for(1ms);
        return clock::monotonicNow() - t0;
    };
    before = sequence();
    desk.fill(300, 200, 100, 100, 0xffffff);
    EXPECT_LT(waitNew(before), 0.2) << "a drawing waited for the once-a-second picture";
    std::this_thread::sleep_for(50ms);
    const auto f = source.latest.get();
    ASSERT_TRUE(f && f->buffer);
    const double k = f->buffer->width() / f->rect.width;
    const std::uint8_t* p = f->buffer->row(int((250 - f->rect.y) * k)) + 4 * int((350 - f->rect.x) * k);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 255);

    // A moving pointer too: it is drawn into the pictures.
    before = sequence();
    XWarpPointer(desk.dpy, None, DefaultRootWindow(desk.dpy), 0, 0, 0, 0, 900, 600);
    XSync(desk.dpy, False);
    EXPECT_LT(waitNew(before), 0.2) << "a pointer move waited for the once-a-second picture";

    // Drawing inside our own window changes nothing a picture shows (it is cleared there).
    std::this_thread::sleep_for(100ms);
    before = sequence();
    for (int i = 0; i < 30; ++i) {
        ours.fill(0, 0, 300, 300, i % 2 ? 0xff00ff : 0x00ff00);
        std::this_thread::sleep_for(16ms);
    }
    EXPECT_LE(sequence() - before, 2u) << "our own window's drawing brought pictures";
    source.stop();
}

}  // namespace
}  // namespace tavo::app
