// The microphone and the system's sound on a real PulseAudio server with null sinks, started
// around this test by scripts/with-display-and-sound: a tone played into the output arrives as
// the system's sound, and the microphone's level follows what is played into it and its silence
// is noticed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "app/capture/camera_source.h"
#include "app/capture/screen_source.h"
#include "platform/clock/monotonic_clock.h"

namespace tavo::app {
namespace {

using namespace std::chrono_literals;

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
        // Whole buffers of tone only: the first and last are part silence.
        if (e / double(b.samples.size()) < 0.8 * 0.25 * 0.25 / 2) continue;
        sum += e;
        n += long(b.samples.size());
        frames += b.frames();
        for (int i = 1; i < b.frames(); ++i)
            crossings += (b.samples[std::size_t(2 * i)] >= 0) != (b.samples[std::size_t(2 * i - 2)] >= 0);
        for (int i = 0; i < b.frames(); ++i)
            EXPECT_NEAR(b.samples[std::size_t(2 * i)], b.samples[std::size_t(2 * i + 1)], 1e-6);
    }
    ASSERT_GT(frames, 48000 * 0.4) << "most of the tone arrived";
    EXPECT_NEAR(std::sqrt(sum / double(n)), 0.25 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(double(crossings) / 2 / (double(frames) / 48000), 1000, 15);
    // Stamped on the monotonic clock.
    EXPECT_NEAR(buffers.back().time, clock::monotonicNow() - 0.3, 0.35);
}

TEST(LiveCapture, MicrophoneLevelFollowsItsFeedAndSilenceIsNoticed) {
    const auto mics = CameraSource::mics();
    ASSERT_FALSE(mics.empty());
    EXPECT_EQ(mics.front().id, "tavo_mic") << "the default input first";
    for (const auto& m : mics)
        EXPECT_EQ(m.id.find(".monitor"), std::string::npos) << "outputs' monitors are no microphones";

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

// A microphone the sound server gains or loses (a Bluetooth headset connecting, a USB
// microphone's source) reaches the studio as a device change, with the list then holding it.
TEST(LiveCapture, AMicrophonePluggedInOrOutIsADeviceChange) {
    CameraSource source;
    std::atomic<int> changes{0};
    source.onDevicesChanged = [&] { ++changes; };
    std::this_thread::sleep_for(300ms);  // the watches are listening
    const auto listed = [&] {
        for (const auto& m : source.listedMics())
            if (m.id == "plugged_mic") return true;
        return false;
    };
    const auto pactl = [](const std::string& arguments) {
        FILE* pipe = popen(("pactl " + arguments).c_str(), "r");
        std::string out;
        char line[64];
        while (pipe && fgets(line, sizeof line, pipe)) out += line;
        EXPECT_TRUE(pipe && pclose(pipe) == 0) << arguments;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    };
    const std::string module = pactl(
        "load-module module-remap-source source_name=plugged_mic master=tavo_mic_feed.monitor "
        "source_properties=device.description=Plugged");
    for (int i = 0; i < 300 && changes == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_GT(changes.load(), 0) << "plugged in";
    EXPECT_TRUE(listed());
    std::this_thread::sleep_for(200ms);
    changes = 0;
    pactl("unload-module " + module);
    for (int i = 0; i < 300 && changes == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_GT(changes.load(), 0) << "unplugged";
    EXPECT_FALSE(listed());
}

}  // namespace
}  // namespace tavo::app
