// The render loop running on its own thread for a while (60 s unless told), in five stretches:
// framing with both sources delivering (preview at half size), recording (full-size frames into
// a writer that hands its buffers out again, as the take's writer does), recording with the
// pointer moving every 50 ms so that the view follows it all the time, recording beside a
// still screen (the camera alone delivering), and a still stretch in which no source delivers
// anything. Prints the tick time's median and 99th percentile per stretch against the 16.7 ms a
// tick may take, the processor time per composed frame, and how many frames were composed while
// nothing changed (it should be none). As in the app, the previews have a compositor of their
// own while no take is written.
// usage: tavo-render-loop-bench [SECONDS] [--threads N]   (N compositor threads, default 4)
// The camera is the sample camera (TAVO_SAMPLE_CAMERA, else the app samples' astronaut.png), with
// its face detection; the screen is a stand-in stream delivering 60 pictures a second.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/capture/camera_source.h"
#include "app/capture/screen_source.h"
#include "app/render_loop/render_loop.h"
#include "platform/clock/monotonic_clock.h"

using namespace tavo;
using namespace tavo::app;

namespace {

// A screen stream that delivers a picture of the configured size 60 times a second while `on`.
class StandInScreen : public screen_capture::ScreenStream {
public:
    StandInScreen(screen_capture::Display d, int w, int h, screen_capture::CaptureHandlers handlers,
                  std::atomic<bool>& on)
        : display_(d), handlers_(std::move(handlers)), on_(on) {
        resize(w, h);
        thread_ = std::thread([this] { run(); });
    }
    ~StandInScreen() override { stop(); }
    screen_capture::Display display() const override { return display_; }
    void configure(const screen_capture::Area&, int w, int h, std::function<void(const std::string&)> done) override {
        std::lock_guard lock(mutex_);
        pending_ = {w, h};
        done_ = std::move(done);
    }
    void showCursor(bool) override {}
    void alignGrabs(double, int) override {}  // keeps its own pace
    void setOwnWindows(std::vector<std::uint64_t>) override {}
    void stop() override {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    void resize(int w, int h) {
        auto img = std::make_shared<Image>(w, h, PixelFormat::bgra8);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = img->row(y) + 4 * x;
                p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = std::uint8_t(x ^ y), p[3] = 255;
            }
        picture_ = img;
    }
    void run() {
        double deadline = clock::monotonicNow();
        while (!quit_) {
            std::function<void(const std::string&)> done;
            std::pair<int, int> size{0, 0};
            {
                std::lock_guard lock(mutex_);
                done = std::move(done_);
                done_ = nullptr;
                size = pending_;
                pending_ = {0, 0};
            }
            if (size.first > 0) {
                resize(size.first, size.second);
                done("");
            }
            if (on_) handlers_.onPicture({picture_, clock::monotonicNow()});
            deadline += 1.0 / 60;
            clock::sleepUntil(deadline);
        }
    }
    screen_capture::Display display_;
    screen_capture::CaptureHandlers handlers_;
    std::atomic<bool>& on_;
    std::mutex mutex_;
    std::pair<int, int> pending_{0, 0};
    std::function<void(const std::string&)> done_;
    std::shared_ptr<const Image> picture_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

struct DroppingWriter : TakeSink {
    std::vector<std::shared_ptr<Image>> pool;
    std::atomic<int> frames{0};
    std::shared_ptr<Image> videoBuffer() override {
        for (auto& b : pool)
            if (b.use_count() == 1) return b;
        pool.push_back(std::make_shared<Image>(1080, 1920, PixelFormat::bgra8));
        return pool.back();
    }
    void appendVideo(std::shared_ptr<Image>, double) override { ++frames; }
    void appendAudio(const audio_capture::AudioBuffer&, double, bool) override {}
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    int threads = 4;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else
            seconds = std::atof(argv[i]);
    }
    if (!(seconds >= 3) || threads < 1) {
        std::fprintf(stderr, "usage: tavo-render-loop-bench [SECONDS >= 3] [--threads N]\n");
        return 2;
    }
    std::string cameraPath = std::getenv("TAVO_SAMPLE_CAMERA") ? std::getenv("TAVO_SAMPLE_CAMERA")
                                                               : TAVO_BINARY_DIR "/fixtures/app/astronaut.png";

    // The reference, measured in this run: copying one full frame.
    {
        Image a(1080, 1920, PixelFormat::bgra8), b(1080, 1920, PixelFormat::bgra8);
        const double t0 = clock::monotonicNow();
        for (int i = 0; i < 60; ++i) std::memcpy(b.data(), a.data(), std::size_t(a.stride()) * 1920);
        std::printf("reference: copying one 1080x1920 frame takes %.2f ms\n", (clock::monotonicNow() - t0) * 1000 / 60);
    }

    std::atomic<bool> screenOn{true};
    ScreenSource::Backend backend;
    const screen_capture::Display display{1, "stand-in", 0, 0, 1920, 1080, 1, true};
    backend.displays = [&] { return std::vector<screen_capture::Display>{display}; };
    backend.startCapture = [&](std::uint32_t, const screen_capture::Area&, int w, int h,
                               screen_capture::CaptureHandlers hd) -> std::unique_ptr<screen_capture::ScreenStream> {
        return std::make_unique<StandInScreen>(display, w, h, std::move(hd), screenOn);
    };
    backend.openAudio = [](const audio_capture::StreamOptions&,
                           audio_capture::StreamHandlers) -> std::unique_ptr<audio_capture::AudioStream> {
        throw audio_capture::AudioCaptureError("none");
    };
    ScreenSource screen(backend);
    screen.start(1, false);
    CameraSource camera;
    camera.onProblem = [](const std::string& p) { std::fprintf(stderr, "camera: %s\n", p.c_str()); };
    camera.configure(camera::CameraDevice{"sample:" + cameraPath, "Sample camera"}, std::nullopt);

    Compositor compositor(threads), preview(2);
    std::mutex mutex;
    std::vector<double> durations;
    RenderLoop::Hooks hooks = RenderLoop::systemHooks();
    // The pointer rests in the view, or sweeps to and fro across the display in steps every 50 ms.
    std::atomic<bool> pointerMoves{false};
    const double started = clock::monotonicNow();
    hooks.cursor = [&] {
        if (!pointerMoves) return std::optional<Point>(Point{900, 500});
        const double step = std::floor((clock::monotonicNow() - started) / 0.05);
        const double phase = std::fmod(step * 40, 2 * 1600);
        return std::optional<Point>(Point{160 + std::min(phase, 2 * 1600 - phase), 300 + 200 * std::sin(step / 9)});
    };
    hooks.timed = [&](double start, double end) {
        std::lock_guard lock(mutex);
        durations.push_back((end - start) * 1000);
    };
    hooks.toMain = [](std::function<void()> f) { f(); };
    RenderLoop loop(compositor, screen, camera, hooks, &preview);
    std::atomic<int> previews{0};
    loop.onFrame = [&](std::shared_ptr<const Image>, pixels::IntRect) { ++previews; };

    Prefs prefs;
    prefs.layout = Layout::screen;
    RenderInputs in;
    in.slots = Geometry::slots(prefs);
    in.aspect = in.slots.screen->width / in.slots.screen->height;
    in.displaySize = {0, 0, 1920, 1080};
    in.home = {700, 150, 700 * in.aspect, 700};
    loop.inputs.set(in);
    loop.start();

    auto stretch = [&](const char* name, double length) {
        {
            std::lock_guard lock(mutex);
            durations.clear();
        }
        const auto before = loop.compositions();
        const std::clock_t processorBefore = std::clock();
        std::this_thread::sleep_for(std::chrono::duration<double>(length));
        const double processorMs = double(std::clock() - processorBefore) * 1000 / CLOCKS_PER_SEC;
        std::vector<double> d;
        {
            std::lock_guard lock(mutex);
            d = durations;
        }
        const auto composed = loop.compositions() - before;
        std::printf(
            "%s: %.0f s, %llu frames composed, tick median %.2f ms, p99 %.2f ms (%.2f of the 16.7 ms a tick has), "
            "processor %.2f ms per frame composed\n",
            name, length, static_cast<unsigned long long>(composed), percentile(d, 0.5), percentile(d, 0.99),
            percentile(d, 0.99) / 16.667, composed ? processorMs / double(composed) : 0.0);
        std::fflush(stdout);
        return composed;
    };

    stretch("framing", seconds * 0.2);
    auto writer = std::make_shared<DroppingWriter>();
    loop.recorder.set(writer);
    in.recording = in.writing = in.live = true;
    loop.inputs.set(in);
    stretch("recording", seconds * 0.2);
    pointerMoves = true;
    stretch("recording with the pointer moving", seconds * 0.2);
    pointerMoves = false;
    screenOn = false;
    stretch("recording beside a still screen", seconds * 0.2);
    screenOn = true;
    in.recording = in.writing = in.live = false;
    loop.inputs.set(in);
    loop.recorder.set(nullptr);
    // Still: the sources deliver nothing, the frame rests; after the camera glides home and the
    // loop has shown the last pictures, nothing may be composed.
    screenOn = false;
    camera.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto still = stretch("still", seconds * 0.2 - 1.5);
    loop.stop();
    std::printf("compositions while nothing changed: %llu\n", static_cast<unsigned long long>(still));
    std::printf("recorded frames: %d, previews shown: %d, compositor threads: %d\n", writer->frames.load(),
                previews.load(), compositor.threads());
    return 0;
}
