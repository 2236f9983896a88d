// Playback on a private PulseAudio server (scripts/with-display-and-sound), heard by recording
// the monitor of its null output: a tone arrives at its level and pitch when the stream's delay
// said it would, and dropping a stream with a long queue silences it at once.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <thread>
#include <vector>

#include "platform/clock/monotonic_clock.h"
#include "platform/sound_output/listener.h"
#include "platform/sound_output/sound_output.h"

namespace tavo::sound_output {
namespace {

using namespace std::chrono_literals;
using testing::Listener;

std::vector<float> sine(double seconds, double frequency, double amplitude, int channels) {
    const int frames = int(std::lround(seconds * 48000));
    std::vector<float> s(std::size_t(frames) * std::size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[std::size_t(i * channels + c)] = float(amplitude * std::sin(2 * M_PI * frequency * i / 48000.0));
    return s;
}

TEST(SoundOutput, AToneIsHeardWhenTheDelaySaid) {
    {
        // The private server's first stream after it starts is reported a little off while the
        // server settles; a real session's server has long been running.
        Listener warmUp;
        OutputOptions o;
        o.channels = 1;
        OutputStream out(o);
        const auto tone = sine(0.5, 440, 0.3, 1);
        out.write(tone.data(), 48000 / 2);
    }
    for (int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        Listener listener;
        std::optional<double> expected;
        {
            // A long queue, so a delay that left it out would be far off.
            OutputOptions o;
            o.channels = channels;
            o.buffer = 0.3;
            OutputStream out(o);
            EXPECT_EQ(out.rate(), 48000);
            // A stretch of silence gets the stream playing, so its delay is the steady one.
            const std::vector<float> quiet(std::size_t(48000 / 2) * std::size_t(channels), 0.0f);
            out.write(quiet.data(), 48000 / 2);
            const double delay = out.delay();
            EXPECT_GT(delay, 0.15);
            EXPECT_LT(delay, 0.5);
            expected = clock::monotonicNow() + delay;
            const auto tone = sine(0.5, 440, 0.3, channels);
            out.write(tone.data(), 48000 / 2);
            out.write(quiet.data(), 48000 / 4);  // the tone is played out before the stream goes
        }
        std::this_thread::sleep_for(200ms);
        listener.stop();
        const auto span = listener.loud(0.05f);
        ASSERT_TRUE(span) << "the tone was heard";
        // Both clocks are read through the server's reports, which a busy machine blurs a little.
        EXPECT_NEAR(span->first, *expected, 0.05) << "heard when the delay said";
        EXPECT_NEAR(span->second - span->first, 0.5, 0.02);
        const auto [rms, pitch] = listener.tone(span->first + 0.05, span->second - 0.05);
        EXPECT_NEAR(rms, 0.3 / std::sqrt(2.0), 0.01);
        EXPECT_NEAR(pitch, 440, 5);
    }
}

TEST(SoundOutput, DroppingTheStreamSilencesItAtOnce) {
    Listener listener;
    double dropped = 0;
    {
        OutputOptions o;
        o.channels = 1;
        o.buffer = 1.0;
        OutputStream out(o);
        // Two seconds of tone: the write returns with about a second still queued.
        const auto tone = sine(2.0, 440, 0.3, 1);
        out.write(tone.data(), 2 * 48000);
        EXPECT_GT(out.delay(), 0.5);
        dropped = clock::monotonicNow();
    }
    std::this_thread::sleep_for(1200ms);
    listener.stop();
    const auto span = listener.loud(0.05f);
    ASSERT_TRUE(span);
    EXPECT_LT(span->second, dropped + 0.05) << "nothing queued was played after the stream went";
}

TEST(SoundOutput, UnusableRequestsAreRefusedByName) {
    struct Case {
        const char* sink;
        int channels;
        double buffer;
        const char* says;
    };
    const Case cases[] = {
        {"", 0, 0.1, "unusable sound format"},
        {"", 9, 0.1, "unusable sound format"},
        {"", 2, 0, "unusable sound format"},
        {"no_such_output", 2, 0.1, "can't play to no_such_output"},
    };
    for (const auto& c : cases) {
        OutputOptions o;
        o.sink = c.sink;
        o.channels = c.channels;
        o.buffer = c.buffer;
        try {
            OutputStream out(o);
            ADD_FAILURE() << "opened " << c.sink << " with " << c.channels << " channels";
        } catch (const SoundOutputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace tavo::sound_output
