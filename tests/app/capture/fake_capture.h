// Stand-ins for the screen, camera and sound services, so the sources and the render loop can be
// fed pictures and sound by hand.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/capture/camera_source.h"
#include "app/capture/screen_source.h"

namespace tavo::app::testing {

// A screen stream whose pictures, failures and configuration answers the test gives.
class FakeScreenStream : public screen_capture::ScreenStream {
public:
    struct Config {
        screen_capture::Area area;
        int width = 0, height = 0;
        std::function<void(const std::string&)> done;
    };
    FakeScreenStream(screen_capture::Display d, screen_capture::CaptureHandlers h)
        : display_(d), handlers(std::move(h)) {}
    screen_capture::Display display() const override { return display_; }
    void configure(const screen_capture::Area& area, int width, int height,
                   std::function<void(const std::string&)> done) override {
        std::lock_guard lock(mutex);
        configs.push_back({area, width, height, std::move(done)});
    }
    void showCursor(bool) override {}
    void alignGrabs(double time, int perSecond) override {
        std::lock_guard lock(mutex);
        aligned.push_back(time);
        alignedRates.push_back(perSecond);
    }
    void setOwnWindows(std::vector<std::uint64_t> windows) override {
        std::lock_guard lock(mutex);
        own = std::move(windows);
    }
    void grabAgain() override { ++grabsAsked; }
    void stop() override { stopped = true; }

    // Answers the newest configuration change (empty text: success).
    void complete(const std::string& error = "") {
        std::function<void(const std::string&)> done;
        {
            std::lock_guard lock(mutex);
            done = std::move(configs.back().done);
        }
        if (done) done(error);
    }
    Config last() {
        std::lock_guard lock(mutex);
        return configs.back();
    }
    std::size_t configCount() {
        std::lock_guard lock(mutex);
        return configs.size();
    }
    // Sends a picture of the given size, its pixels all `shade`, grabbed at monotonic `time`.
    void send(int w, int h, std::uint8_t shade = 100, double time = 0) {
        auto img = std::make_shared<Image>(w, h, PixelFormat::bgra8);
        std::fill(img->data(), img->data() + img->stride() * h, shade);
        handlers.onPicture(screen_capture::Picture{img, time});
    }

    screen_capture::Display display_;
    screen_capture::CaptureHandlers handlers;
    std::mutex mutex;
    std::vector<Config> configs;
    std::vector<std::uint64_t> own;
    std::vector<double> aligned;    // alignGrabs times, in order
    std::vector<int> alignedRates;  // and the grabs a second asked with each
    std::atomic<bool> stopped{false};
    std::atomic<int> grabsAsked{0};
};

// A screen backend over one fake display; every started stream is kept.
struct FakeScreen {
    screen_capture::Display display{7, "fake", 0, 0, 1440, 900, 2.0, true};
    std::mutex mutex;
    std::vector<FakeScreenStream*> streams;
    std::atomic<int> starts{0};
    std::atomic<bool> failStart{false};

    ScreenSource::Backend backend(double retryInterval = 1.0) {
        ScreenSource::Backend b;
        b.displays = [this] { return std::vector<screen_capture::Display>{display}; };
        b.startCapture = [this](std::uint32_t, const screen_capture::Area&, int, int,
                                screen_capture::CaptureHandlers h) -> std::unique_ptr<screen_capture::ScreenStream> {
            ++starts;
            if (failStart) throw screen_capture::ScreenCaptureError("can't open the X display");
            auto s = std::make_unique<FakeScreenStream>(display, std::move(h));
            std::lock_guard lock(mutex);
            streams.push_back(s.get());
            return s;
        };
        b.openAudio = [](const audio_capture::StreamOptions&,
                         audio_capture::StreamHandlers) -> std::unique_ptr<audio_capture::AudioStream> {
            throw audio_capture::AudioCaptureError("no sound server");
        };
        b.retryInterval = retryInterval;
        return b;
    }
    FakeScreenStream& stream() {
        std::lock_guard lock(mutex);
        return *streams.back();
    }
};

class FakeStream : public camera::CameraStream, public audio_capture::AudioStream {
public:
    void stop() override { stopped = true; }
    void reduce(int r) override { reduction = r; }
    std::atomic<bool> stopped{false};
    std::atomic<int> reduction{1};  // what the camera was last asked
};

// A camera and microphone backend: opening fails while `busy` holds a message (an error of the
// kind `failure`); the handlers of the newest streams are kept for the test to call.
struct FakeDevices {
    std::mutex mutex;
    camera::CameraError::Kind failure = camera::CameraError::Kind::busy;
    std::optional<std::string> busy;
    camera::CameraHandlers camera;
    FakeStream* cameraStream = nullptr;  // the newest camera stream opened
    audio_capture::StreamHandlers mic;
    int cameraOpens = 0, micOpens = 0;
    std::function<std::optional<Rect>(const Image&)> finder;
    std::function<void()> onChange;
    double now = 0;
    std::optional<std::vector<audio_capture::AudioDevice>> mics;  // unset: the sound server's
    std::string micSource;                                        // what the newest microphone opened

    CameraSource::Backend backend() {
        CameraSource::Backend b;
        b.openCamera = [this](const camera::CameraDevice& d,
                              camera::CameraHandlers h) -> std::unique_ptr<camera::CameraStream> {
            std::lock_guard lock(mutex);
            ++cameraOpens;
            if (busy) throw camera::CameraError("The camera " + d.name + " " + *busy, failure);
            camera = std::move(h);
            auto stream = std::make_unique<FakeStream>();
            cameraStream = stream.get();
            return stream;
        };
        b.openMic = [this](const audio_capture::StreamOptions& o,
                           audio_capture::StreamHandlers h) -> std::unique_ptr<audio_capture::AudioStream> {
            std::lock_guard lock(mutex);
            ++micOpens;
            micSource = o.source;
            mic = std::move(h);
            return std::make_unique<FakeStream>();
        };
        b.makeFaceFinder = [this] { return finder; };
        b.watchDevices = [this](std::function<void()> f) -> std::shared_ptr<void> {
            onChange = std::move(f);
            return std::make_shared<int>(0);
        };
        b.now = [this] { return now; };
        if (mics)
            b.listMics = [this] {
                std::lock_guard lock(mutex);
                return *mics;
            };
        return b;
    }
};

}  // namespace tavo::app::testing
