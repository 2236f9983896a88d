// The Tavo program recording takes beside a private X server and sound server
// (scripts/with-display-and-sound), with the sample camera.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/controller/recording_controller.h"
#include "platform/clock/monotonic_clock.h"
#include "platform/media/media.h"
#include "support/run_process.h"

#include <X11/Xlib.h>
#include <pulse/simple.h>

namespace tavo::app {
namespace {

namespace fs = std::filesystem;

std::string fixtures() {
    const char* dir = std::getenv("TAVO_FIXTURES");
    return dir ? dir : TAVO_BINARY_DIR "/fixtures";
}

using namespace std::chrono_literals;

class TakeRun : public ::testing::Test {
protected:
    TakeRun() {
        std::string pattern = (fs::temp_directory_path() / "tavo-run-XXXXXX").string();
        home = mkdtemp(pattern.data());
    }
    ~TakeRun() override { fs::remove_all(home); }

    test::ProcessOptions options(std::vector<std::string> extra = {}) {
        test::ProcessOptions o;
        o.env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                 "TAVO_SAMPLE_CAMERA=" + fixtures() + "/app/astronaut.png"};
        o.env.insert(o.env.end(), extra.begin(), extra.end());
        o.timeoutSeconds = 90;
        return o;
    }
    fs::path takes() const { return home / "Videos" / "Tavo"; }
    std::vector<fs::path> files(const std::string& suffix) const {
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(takes(), ec)) {
            const std::string name = e.path().filename().string();
            if (name.ends_with(suffix) && (suffix != ".mp4" || !name.ends_with(".recording.mp4")))
                found.push_back(e.path());
        }
        return found;
    }
    // Waits until the condition holds (up to `seconds`).
    template <class F>
    bool waitFor(F done, double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
        return done();
    }

    fs::path home;
};

void expectTakeFormat(const fs::path& take, double seconds, double tolerance) {
    const media::MovieInfo info = media::probe(take.string(), true);
    ASSERT_EQ(info.video.size(), 1u);
    EXPECT_EQ(info.video[0].codec, "h264");
    EXPECT_EQ(info.video[0].width, 1080);
    EXPECT_EQ(info.video[0].height, 1920);
    // The rate, profile and colour tags as another reader sees them.
    const auto tags = test::runProcess({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                        "stream=profile,r_frame_rate,color_primaries,color_transfer,color_space", "-of",
                                        "csv=p=0", take.string()});
    EXPECT_EQ(tags.out, "High,bt709,bt709,bt709,30/1\n");
    ASSERT_EQ(info.audio.size(), 1u);
    EXPECT_EQ(info.audio[0].sampleRate, 48000);
    EXPECT_NEAR(info.duration, seconds, tolerance);
}

// The preferences of a take with the screen on top, the still sample camera below and the
// microphone, at 30 frames a second.
void writeDefaults(const fs::path& home) {
    fs::create_directories(home / "config" / "tavo");
    std::ofstream(home / "config" / "tavo" / "defaults.json") << R"({"prefs": {"layout": "split", "style": "floating",
        "cameraOn": true, "micOn": true, "systemAudio": false, "follow": false, "clickZoom": false,
        "platform": "reels", "fps": 30, "mirror": true, "splitRatio": 0.54, "cameraOnTop": false,
        "bubbleX": 0.24, "bubbleY": 0.72, "bubbleSize": 0.3, "script": "", "prompterSpeed": 30}})";
}

// Sound played into the private server's microphone: silence without a break, and a beep on
// request whose first sample is heard at a known time of the monotonic clock.
class MicrophoneFeed {
public:
    static constexpr int kRate = 48000;
    static constexpr int kChunk = 240;  // 5 ms

    MicrophoneFeed() {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
        // A short queue: what is written is heard soon, and the server says exactly when.
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = 40 * kRate / 1000 * sizeof(float);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = kChunk * sizeof(float);
        attr.fragsize = static_cast<uint32_t>(-1);
        int error = 0;
        pa_ = pa_simple_new(nullptr, "tavo-test", PA_STREAM_PLAYBACK, "tavo_mic_feed", "beeps", &spec, nullptr, &attr,
                            &error);
        if (pa_) thread_ = std::thread([this] { run(); });
    }
    ~MicrophoneFeed() {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
        if (pa_) pa_simple_free(pa_);
    }
    bool ok() const { return pa_ != nullptr; }

    // Starts a 0.2 s beep of 1 kHz; the monotonic time its first sample is heard.
    double beep() {
        std::future<double> onset;
        {
            std::lock_guard lock(mutex_);
            onset_ = std::promise<double>();
            onset = onset_.get_future();
            beepLeft_ = kRate / 5;
            beepAt_ = 0;
        }
        return onset.get();
    }

private:
    void run() {
        std::vector<float> chunk(kChunk);
        while (!quit_) {
            bool starts = false;
            {
                std::lock_guard lock(mutex_);
                starts = beepLeft_ > 0 && beepAt_ == 0;
                for (int k = 0; k < kChunk; ++k, --beepLeft_) {
                    chunk[static_cast<std::size_t>(k)] =
                        beepLeft_ > 0 ? static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * beepAt_++ / kRate))
                                      : 0.0f;
                }
                beepLeft_ = std::max(beepLeft_, 0);
            }
            int error = 0;
            if (pa_simple_write(pa_, chunk.data(), chunk.size() * sizeof(float), &error) < 0) return;
            if (starts) {
                // The last sample written is heard after the stream's latency; the beep began a
                // chunk before it.
                const pa_usec_t latency = pa_simple_get_latency(pa_, &error);
                const double now = clock::monotonicNow();
                onset_.set_value(now + static_cast<double>(latency) * 1e-6 - static_cast<double>(kChunk) / kRate);
            }
        }
    }

    pa_simple* pa_ = nullptr;
    std::mutex mutex_;
    std::promise<double> onset_;
    int beepLeft_ = 0;
    long beepAt_ = 0;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

// The whole screen of the private X server, dark until it flashes white.
class ScreenFlash {
public:
    ScreenFlash() : display_(XOpenDisplay(nullptr)) {
        if (display_) paint(BlackPixel(display_, DefaultScreen(display_)));
    }
    ~ScreenFlash() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    // Returns once the server has painted it.
    void flash() { paint(WhitePixel(display_, DefaultScreen(display_))); }

private:
    void paint(unsigned long pixel) {
        const Window root = DefaultRootWindow(display_);
        XSetWindowBackground(display_, root, pixel);
        XClearWindow(display_, root);
        XSync(display_, False);
    }
    Display* display_;
};

TEST_F(TakeRun, AutorecordWritesATakeThatLastsFromTheCountdownsEndToTheStop) {
    // 30 frames a second keeps the run light; the countdown ends 4.4 s after launch, the stop
    // comes 4.6 + 3 s after it.
    auto o = options({"TAVO_AUTORECORD=3"});
    std::thread stopper;
    o.started = [&](pid_t pid) {
        stopper = std::thread([this, pid] {
            waitFor([&] { return !files(".mp4").empty(); }, 40);
            std::this_thread::sleep_for(500ms);
            kill(pid, SIGTERM);
        });
    };
    writeDefaults(home);
    const auto r = test::runProcess({TAVO_APP_PATH}, o);
    stopper.join();
    EXPECT_EQ(r.status, 0) << r.err;
    const auto made = files(".mp4");
    ASSERT_EQ(made.size(), 1u) << r.err;
    EXPECT_TRUE(made[0].filename().string().starts_with("Tavo ")) << made[0];
    expectTakeFormat(made[0], 3.2, 0.2);  // within 0.02 s on an idle machine; timers slip under load
    EXPECT_TRUE(files(".recording.mp4").empty());
}

// The screen flashes at the moment a beep reaches the microphone: in the take, the first
// picture showing the flash and the beep's first sound are at most a frame apart.
TEST_F(TakeRun, AFlashAndABeepAtOneMomentLandWithinAFrameOfEachOther) {
    ScreenFlash screen;
    ASSERT_TRUE(screen.ok());
    MicrophoneFeed mic;
    ASSERT_TRUE(mic.ok());
    auto o = options({"TAVO_AUTORECORD=4"});
    std::thread stimulus;
    double onset = 0, flashFrom = 0, flashTo = 0;
    o.started = [&](pid_t pid) {
        stimulus = std::thread([&, pid] {
            waitFor([&] { return !files(".recording.mp4").empty(); }, 40);
            std::this_thread::sleep_for(1500ms);
            onset = mic.beep();
            clock::sleepUntil(onset);
            flashFrom = clock::monotonicNow();
            screen.flash();
            flashTo = clock::monotonicNow();
            waitFor([&] { return !files(".mp4").empty(); }, 40);
            std::this_thread::sleep_for(500ms);
            kill(pid, SIGTERM);
        });
    };
    writeDefaults(home);
    const auto r = test::runProcess({TAVO_APP_PATH}, o);
    stimulus.join();
    ASSERT_EQ(r.status, 0) << r.err;
    // On a busy machine the flash can miss the beep's onset by a little: it is known how much.
    if (flashTo - flashFrom > 0.01)
        GTEST_SKIP() << "too busy to measure: the screen took " << flashTo - flashFrom << " s to flash";
    const double flashAfterBeep = (flashFrom + flashTo) / 2 - onset;
    const auto made = files(".mp4");
    ASSERT_EQ(made.size(), 1u) << r.err;

    // The first picture whose brightness is past the middle between before and after the flash.
    media::ReadOptions small;
    small.width = 108;
    small.height = 192;
    small.format = media::PixelFormat::Gray;
    media::VideoReader reader(made[0].string(), small);
    std::vector<std::pair<double, double>> brightness;  // picture time, mean level
    media::Frame f;
    while (reader.next(f)) {
        double sum = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) sum += f.pixels[static_cast<std::size_t>(y * f.stride + x)];
        brightness.emplace_back(f.time, sum / (f.width * f.height));
    }
    // A machine too busy to compose and encode every picture also captures late: nothing
    // about the timestamps can be told from such a take.
    const double length = media::probe(made[0].string()).duration;
    if (static_cast<double>(brightness.size()) < 0.9 * length * 30)
        GTEST_SKIP() << "too busy to measure: " << brightness.size() << " pictures in " << length << " s";
    const auto [dark, bright] = std::minmax_element(brightness.begin(), brightness.end(),
                                                    [](const auto& a, const auto& b) { return a.second < b.second; });
    ASSERT_GT(bright->second - dark->second, 40) << "no flash in the take";
    const double middle = (dark->second + bright->second) / 2;
    const auto lit =
        std::find_if(brightness.begin(), brightness.end(), [&](const auto& b) { return b.second > middle; });
    ASSERT_NE(lit, brightness.begin()) << "the take opens on the flash";
    const double flashAt = lit->first;
    // A picture missing just before the flash (the machine fell behind there) shows it late.
    if (flashAt - std::prev(lit)->first > 1.5 / 30)
        GTEST_SKIP() << "too busy to measure: no picture from " << std::prev(lit)->first << " s to the flash at "
                     << flashAt << " s";

    const std::vector<float> sound = media::readAudio(made[0].string(), {48000, 1});
    const auto loud = std::find_if(sound.begin(), sound.end(), [](float v) { return std::abs(v) > 0.2f; });
    ASSERT_NE(loud, sound.end()) << "no beep in the take";
    const double beepAt = static_cast<double>(loud - sound.begin()) / 48000;
    // Where the flash belongs in the take, going by its sound.
    const double expected = beepAt + flashAfterBeep;
    // Pictures carry the time their screen grab was taken (known within half the grab's round
    // trip, 0.2 ms here) and sit in the frame on screen at that moment; the screen is grabbed in
    // the middle of the take's frames. What remains is sampling: the first picture showing the
    // flash was grabbed up to a frame after it, in the middle of the frame it goes into, so the
    // flash lands up to half a frame either side of its sound. The sound's place, from the delay
    // the sound server reports, agrees with the beep's within 3 ms. Seventeen runs: from 19 ms
    // early to 12 ms late. Grabs falling anywhere in the frames put the flash up to 40 ms late;
    // stamping pictures when composed, 48 ms late every time.
    std::printf("the flash landed %+.1f ms from its sound\n", (flashAt - expected) * 1e3);
    EXPECT_NEAR(flashAt, expected, 1.0 / 30)
        << "flash at " << flashAt << " s, the picture before it at " << std::prev(lit)->first << " s, beep at "
        << beepAt << " s, the flash " << flashAfterBeep << " s after it";
}

TEST_F(TakeRun, SigtermMidTakeSavesItAndSigkillLeavesOneTheNextLaunchRecovers) {
    // With the system's sound as well as the microphone: a take written to its end has their
    // mix as its one sound track, and so has a recovered one.
    fs::create_directories(home / "config" / "tavo");
    std::ofstream(home / "config" / "tavo" / "defaults.json") << R"({"prefs": {"systemAudio": true}})";
    // Stopped by SIGTERM three seconds into the take: the take is finished, then the app ends.
    {
        auto o = options({"TAVO_AUTORECORD=60"});
        std::thread stopper;
        o.started = [&](pid_t pid) {
            stopper = std::thread([this, pid] {
                waitFor([&] { return !files(".recording.mp4").empty(); }, 40);
                // The take's file is made as the countdown's last digit shows, a step before
                // the take starts.
                std::this_thread::sleep_for(3s + std::chrono::milliseconds(RecordingController::kCountdownStepMs));
                kill(pid, SIGTERM);
            });
        };
        const auto r = test::runProcess({TAVO_APP_PATH}, o);
        stopper.join();
        EXPECT_EQ(r.status, 0) << r.err;
        const auto made = files(".mp4");
        ASSERT_EQ(made.size(), 1u) << r.err;
        EXPECT_TRUE(files(".recording.mp4").empty());
        EXPECT_NEAR(media::probe(made[0].string(), true).duration, 3.0, 0.6);
        EXPECT_EQ(media::probe(made[0].string(), true).audio.size(), 1u);
        fs::remove(made[0]);
    }
    // Killed outright once a fragment is on disk: a playable recording file is left.
    {
        auto o = options({"TAVO_AUTORECORD=60"});
        std::thread killer;
        o.started = [&](pid_t pid) {
            killer = std::thread([this, pid] {
                waitFor(
                    [&] {
                        const auto rec = files(".recording.mp4");
                        if (rec.empty()) return false;
                        try {
                            return media::scanFragments(rec[0].string()).fragments >= 1;
                        } catch (const media::MediaError&) {
                            return false;
                        }
                    },
                    60);
                kill(pid, SIGKILL);
            });
        };
        const auto r = test::runProcess({TAVO_APP_PATH}, o);
        killer.join();
        EXPECT_EQ(r.signal, SIGKILL);
        ASSERT_EQ(files(".recording.mp4").size(), 1u);
        EXPECT_GT(media::probe(files(".recording.mp4")[0].string()).video.at(0).duration, 0.5);
        EXPECT_EQ(media::probe(files(".recording.mp4")[0].string()).audio.size(), 2u);
    }
    // The next launch recovers it and says so.
    auto o = options();
    std::thread stopper;
    o.started = [&](pid_t pid) {
        stopper = std::thread([this, pid] {
            waitFor([&] { return files(".recording.mp4").empty() && !files(".mp4").empty(); }, 30);
            std::this_thread::sleep_for(300ms);
            kill(pid, SIGTERM);
        });
    };
    const auto r = test::runProcess({TAVO_APP_PATH}, o);
    stopper.join();
    EXPECT_NE(r.err.find("Recovered an unfinished take: Tavo "), std::string::npos) << r.err;
    const auto made = files(".mp4");
    ASSERT_EQ(made.size(), 1u);
    const media::MovieInfo recovered = media::probe(made[0].string(), true);
    EXPECT_GT(recovered.duration, 0.5);
    // Flattened like any take; the quit waited for it.
    EXPECT_EQ(recovered.audio.size(), 1u) << r.err;
    // The settings file without most keys is not damaged: nothing was set aside.
    for (const auto& e : fs::directory_iterator(home / "config" / "tavo"))
        EXPECT_EQ(e.path().filename().string().find(".bad-"), std::string::npos) << e.path();
}

TEST_F(TakeRun, TheShortcutStartsAndStopsATake) {
    auto o = options();
    std::thread presser;
    auto press = [] {
        auto k = test::runProcess({"/usr/bin/xdotool", "key", "ctrl+shift+9"});
        EXPECT_EQ(k.status, 0) << k.err;
    };
    o.started = [&](pid_t pid) {
        presser = std::thread([this, pid, press] {
            std::this_thread::sleep_for(3s);  // the app opens and grabs the key
            press();
            waitFor([&] { return !files(".recording.mp4").empty(); }, 20);
            std::this_thread::sleep_for(3s);
            press();
            waitFor([&] { return !files(".mp4").empty() && files(".recording.mp4").empty(); }, 30);
            kill(pid, SIGTERM);
        });
    };
    const auto r = test::runProcess({TAVO_APP_PATH}, o);
    presser.join();
    const auto made = files(".mp4");
    ASSERT_EQ(made.size(), 1u) << r.err;
    EXPECT_NEAR(media::probe(made[0].string(), true).duration, 3.0, 1.0);
}

}  // namespace
}  // namespace tavo::app
