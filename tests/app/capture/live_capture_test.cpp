// The sources on real services: an X server (Xvfb) and a PulseAudio server with null sinks,
// started around this test by scripts/with-display-and-sound. A window with a known pattern and
// a moving block is captured; a tone played into the output arrives as the system's sound; the
// microphone's level follows what is played into it and its silence is noticed; a capture whose
// X server dies is cleared and reported.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/capture/camera_source.h"
#include "app/capture/screen_source.h"
#include "platform/clock/monotonic_clock.h"

// Xlib's macros (Bool, Status, None) clash with Qt's headers, so it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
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
        XMapRaised(dpy_, window_);
        gc_ = XCreateGC(dpy_, window_, 0, nullptr);
        XSync(dpy_, False);
        std::vector<std::uint32_t> pixels(std::size_t(width_) * std::size_t(height_));
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) pixels[std::size_t(y) * std::size_t(width_) + std::size_t(x)] = patternAt(x, y);
        put(pixels.data(), 0, width_, height_);
        XSync(dpy_, False);
        thread_ = std::thread([this] { move(); });
    }
    ~PatternWindow() {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
        if (dpy_) XCloseDisplay(dpy_);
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
        XPutImage(dpy_, window_, gc_, img, 0, 0, 0, top, unsigned(w), unsigned(h));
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
                // One request per step: the strip is never seen half redrawn.
                std::lock_guard lock(mutex_);
                put(strip.data(), stripTop, width_, stripHeight);
                XSync(dpy_, False);
            }
            std::this_thread::sleep_for(16ms);
        }
    }

    Display* dpy_ = nullptr;
    Window window_ = 0;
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
            if (p[0] != (want & 255) || p[1] != ((want >> 8) & 255) || p[2] != ((want >> 16) & 255) || p[3] != 255) ++bad;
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
        source.request({300, 150, 1200, 800}, false);
        for (int i = 0; i < 100 && source.requested.get()->rect.width != 1200; ++i) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(100ms);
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
        const int ticks0 = ticks;
        const double t0 = clock::monotonicNow();
        std::this_thread::sleep_for(1000ms);
        const auto b = source.latest.get();
        const int ticks1 = ticks;
        const double elapsed = clock::monotonicNow() - t0;
        quit = true;
        reference.join();
        const double rate = double(b->sequence - a->sequence) / elapsed, reachable = (ticks1 - ticks0) / elapsed;
        std::printf("captured %.1f pictures/s of 1200 x 800; a bare grab loop beside it made %.1f/s\n", rate, reachable);
        EXPECT_GE(rate, 58.0 / 60 * std::min(60.0, reachable));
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
            if (seen % 4 == 0) {
                ++checked;
                EXPECT_EQ(mismatches(*f, px, py), 0) << "picture " << seen << " area (" << f->rect.x << ", " << f->rect.y
                                                     << ", " << f->rect.width << ", " << f->rect.height << ")";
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
                // Where the moving block is, in the full-display pictures.
                if (f->rect.y <= stripTop + 30 && f->rect.maxY() > stripTop + 30) {
                    const std::uint8_t* row = f->buffer->row(stripTop + 30 - int(f->rect.y));
                    for (int i = 0; i < f->buffer->width(); ++i)
                        if (row[4 * i] == 255 && row[4 * i + 1] == 255 && row[4 * i + 2] == 255) {
                            blockAt.push_back(int(f->rect.x) + i);
                            break;
                        }
                }
            }
        }
        std::this_thread::sleep_for(1ms);
    }
    const double rate = double(lastSeq - firstSeq) / (lastTime - firstTime);
    std::printf("captured %.1f pictures/s while checking them, checked %d, cursor in %d\n", rate, checked, withCursor);
    EXPECT_GT(checked, 12);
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

// Plays `seconds` of a sine into a PulseAudio sink through pacat.
void play(const char* sink, int channels, double frequency, double amplitude, double seconds) {
    char command[256];
    std::snprintf(command, sizeof command,
                  "pacat --playback --device=%s --format=float32le --rate=48000 --channels=%d --raw --latency-msec=20",
                  sink, channels);
    FILE* pipe = popen(command, "w");
    ASSERT_TRUE(pipe);
    const int frames = int(seconds * 48000);
    std::vector<float> samples(std::size_t(frames) * std::size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[std::size_t(i * channels + c)] = float(amplitude * std::sin(2 * M_PI * frequency * i / 48000.0));
    fwrite(samples.data(), sizeof(float), samples.size(), pipe);
    EXPECT_EQ(pclose(pipe), 0);
}

TEST(LiveCapture, AToneInTheOutputArrivesAsSystemSound) {
    ScreenSource source;
    std::mutex mutex;
    std::vector<audio_capture::AudioBuffer> buffers;
    source.onSystemAudio = [&](const audio_capture::AudioBuffer& b) {
        std::lock_guard lock(mutex);
        buffers.push_back(b);
    };
    std::vector<std::string> problems;
    source.onProblem = [&](const std::string& p) { problems.push_back(p); };
    source.start(0, true);
    ASSERT_TRUE(problems.empty()) << problems.front();
    std::this_thread::sleep_for(200ms);
    play("tavo_out", 2, 1000, 0.25, 0.6);
    std::this_thread::sleep_for(300ms);
    source.stop();
    std::lock_guard lock(mutex);
    ASSERT_GT(buffers.size(), 40u);
    // The loud buffers: the tone, at its level and its pitch, on both channels.
    double sum = 0;
    long n = 0, crossings = 0, frames = 0;
    double previousTime = 0;
    for (const auto& b : buffers) {
        EXPECT_EQ(b.channels, 2);
        EXPECT_EQ(b.rate, 48000);
        EXPECT_GE(b.time, previousTime - 0.002) << "stamps run forward";
        previousTime = b.time;
        double e = 0;
        for (float s : b.samples) e += double(s) * s;
        if (e / double(b.samples.size()) < 0.01) continue;
        sum += e;
        n += long(b.samples.size());
        frames += b.frames();
        for (int i = 1; i < b.frames(); ++i) crossings += (b.samples[std::size_t(2 * i)] >= 0) != (b.samples[std::size_t(2 * i - 2)] >= 0);
        for (int i = 0; i < b.frames(); ++i) EXPECT_NEAR(b.samples[std::size_t(2 * i)], b.samples[std::size_t(2 * i + 1)], 1e-6);
    }
    ASSERT_GT(frames, 48000 * 0.45) << "most of the tone arrived";
    EXPECT_NEAR(std::sqrt(sum / double(n)), 0.25 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(double(crossings) / 2 / (double(frames) / 48000), 1000, 15);
    // Stamped on the monotonic clock.
    EXPECT_NEAR(buffers.back().time, clock::monotonicNow() - 0.3, 0.35);
}

TEST(LiveCapture, MicrophoneLevelFollowsItsFeedAndSilenceIsNoticed) {
    const auto mics = CameraSource::mics();
    ASSERT_FALSE(mics.empty());
    EXPECT_EQ(mics.front().id, "tavo_mic") << "the default input first";
    for (const auto& m : mics) EXPECT_EQ(m.id.find(".monitor"), std::string::npos) << "outputs' monitors are no microphones";

    CameraSource source;
    std::atomic<int> buffers{0};
    source.onMic = [&](const audio_capture::AudioBuffer& b) {
        EXPECT_EQ(b.channels, 1);
        ++buffers;
    };
    source.configure(std::nullopt, std::string("tavo_mic"));
    // Nothing is played: the feed sends digital silence, and after a hundred fragments the
    // microphone counts as silent.
    for (int i = 0; i < 300 && !source.silent.get(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(source.silent.get());
    EXPECT_GT(buffers.load(), 100);
    // A tone at -20 dBFS RMS: level 0.6, and the silence verdict goes.
    std::atomic<float> loudest{0};
    std::atomic<bool> cleared{false};
    std::thread watcher([&] {
        for (int i = 0; i < 90; ++i) {
            loudest = std::max(loudest.load(), source.level.get());
            if (!source.silent.get()) cleared = true;
            std::this_thread::sleep_for(10ms);
        }
    });
    play("tavo_mic_feed", 1, 500, std::pow(10.0, -20 / 20.0) * std::sqrt(2.0), 0.6);
    watcher.join();
    EXPECT_TRUE(cleared.load());
    EXPECT_NEAR(loudest.load(), 0.6, 0.04);
    // After the tone the level falls back.
    for (int i = 0; i < 100 && source.level.get() > 0.01f; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_LT(source.level.get(), 0.01f);
    source.stop();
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

}  // namespace
}  // namespace tavo::app
