// What reaches the default output of the private sound server of scripts/with-display-and-sound,
// recorded from its monitor (mono, 48 kHz, stamped on the monotonic clock) for as long as the
// listener lives, for tests of anything that plays sound. A null output with nothing playing
// sleeps on a timer of seconds and wakes late for the first stream; the listener keeps a silent
// stream playing, so the output behaves as an awake sound card.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio_capture/audio_capture.h"
#include "platform/sound_output/sound_output.h"

namespace tavo::testing {

// Records the default output's monitor, mono, for as long as it lives.
class Listener {
public:
    Listener() {
        awake_ = std::thread([this] {
            try {
                sound_output::OutputOptions o;
                o.channels = 1;
                o.buffer = 0.2;
                sound_output::OutputStream out(o);
                const std::vector<float> silence(480, 0.0f);
                while (!quit_) out.write(silence.data(), silence.size());
            } catch (const sound_output::SoundOutputError&) {
                // Without a server the recording below fails and says so.
            }
        });
        audio_capture::StreamOptions o;
        o.source = "tavo_out.monitor";
        o.fragment = 0.05;
        stream_ = audio_capture::openStream(o, {[this](const audio_capture::AudioBuffer& b) {
                                                    std::lock_guard lock(mutex_);
                                                    buffers_.push_back(b);
                                                },
                                                {}});
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    }
    ~Listener() { stop(); }
    void stop() {
        stream_->stop();
        quit_ = true;
        if (awake_.joinable()) awake_.join();
    }
    // Monotonic times of the first and last samples louder than `level`.
    std::optional<std::pair<double, double>> loud(float level) {
        std::optional<std::pair<double, double>> span;
        each([&](double t, float s) {
            if (std::abs(s) <= level) return;
            if (!span) span = std::make_pair(t, t);
            span->second = t;
        });
        return span;
    }
    // The stretches of sound louder than `level`, as monotonic (start, end) times; a quiet moment
    // shorter than `pause` (a tone's zero crossings) does not end a stretch.
    std::vector<std::pair<double, double>> bursts(float level, double pause = 0.005) {
        std::vector<std::pair<double, double>> out;
        each([&](double t, float s) {
            if (std::abs(s) <= level) return;
            if (out.empty() || t - out.back().second > pause)
                out.emplace_back(t, t);
            else
                out.back().second = t;
        });
        return out;
    }
    // Root mean square and zero crossings per second over the samples in [from, to].
    std::pair<double, double> tone(double from, double to) {
        double sum = 0;
        long n = 0, crossings = 0;
        float previous = 0;
        each([&](double t, float s) {
            if (t < from || t > to) return;
            sum += double(s) * s;
            if (n > 0) crossings += (s >= 0) != (previous >= 0);
            previous = s;
            ++n;
        });
        return {n ? std::sqrt(sum / double(n)) : 0.0, n ? double(crossings) / 2 / (double(n) / 48000) : 0.0};
    }

private:
    // Every sample with its time. A buffer's own stamp is off by however long a busy machine kept
    // the reading thread waiting, and a busy null output now and then renders a little more or
    // less than the clock says; so each buffer is placed by counting samples from the start that
    // most buffers around it agree on (the median over about half a second).
    template <class F>
    void each(F f) {
        std::lock_guard lock(mutex_);
        std::vector<double> starts;
        long k = 0;
        for (const auto& b : buffers_) {
            starts.push_back(b.time - double(k) / b.rate);
            k += b.frames();
        }
        k = 0;
        for (std::size_t j = 0; j < buffers_.size(); ++j) {
            const std::size_t from = j >= 5 ? j - 5 : 0, to = std::min(starts.size(), j + 6);
            std::vector<double> near(starts.begin() + long(from), starts.begin() + long(to));
            std::nth_element(near.begin(), near.begin() + long(near.size() / 2), near.end());
            const double start = near[near.size() / 2];
            const auto& b = buffers_[j];
            for (int i = 0; i < b.frames(); ++i, ++k) f(start + double(k) / b.rate, b.samples[std::size_t(i)]);
        }
    }

    std::mutex mutex_;
    std::vector<audio_capture::AudioBuffer> buffers_;
    std::unique_ptr<audio_capture::AudioStream> stream_;
    std::atomic<bool> quit_{false};
    std::thread awake_;
};

}  // namespace tavo::testing
