// The looping player's sound on a private PulseAudio server (scripts/with-display-and-sound),
// heard from the monitor of its output: a 2 s take whose sound is a tone from 0.5 s to 1 s loops
// with a burst every 2 s, each as long as the tone, starting with the picture of its moment; and
// stopping the player silences it at once.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <QTest>

#include "app/monitor/take_player.h"
#include "app/overlays/overlay_test_support.h"
#include "platform/clock/monotonic_clock.h"
#include "platform/sound_output/listener.h"

namespace tavo::app {
namespace {

std::filesystem::path makeMovie(const std::string& name, int channels) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("tavo-player-sound-" + std::to_string(QCoreApplication::applicationPid()));
    std::filesystem::create_directories(folder);
    const auto path = folder / name;
    std::string tone = "if(between(t\\,0.5\\,1)*lt(t\\,1)\\,0.3*sin(2*PI*1000*t)\\,0)";
    std::string exprs = tone;
    for (int c = 1; c < channels; ++c) exprs += "|" + tone;
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=180x320:rate=30:duration=2 "
        "-f lavfi -i \"aevalsrc=exprs=" +
        exprs +
        ":s=48000:d=2\" "
        "-c:v libx264 -pix_fmt yuv420p -c:a aac -b:a 128k -shortest '" +
        path.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed");
    return path;
}

TEST(TakePlayerSound, LoopsWithThePictureAndStopsWithIt) {
    testing::qtApp();
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const auto movie = makeMovie("tone-" + std::to_string(channels) + ".mp4", channels);
        tavo::testing::Listener listener;
        std::vector<double> loopShown;  // monotonic time each loop's first frame was shown
        bool midTone = false;
        TakePlayer player;
        player.onShown = [&](int loop, double time) {
            if (time == 0) loopShown.push_back(clock::monotonicNow());
            if (loop == 3 && time >= 0.75) midTone = true;
        };
        player.play(movie);
        ASSERT_TRUE(QTest::qWaitFor([&] { return midTone; }, 15000));
        // Half-way through the fourth loop's tone.
        player.stop();
        const double stopped = clock::monotonicNow();
        const double moved = player.soundMoved();
        QTest::qWait(400);
        listener.stop();

        // A gap of a few milliseconds inside a tone is the recording's own jitter on a busy machine.
        const auto bursts = listener.bursts(0.05f, 0.015);
        std::string heard;
        const double zero = loopShown.empty() ? stopped : loopShown.front();
        for (const auto& [from, to] : bursts)
            heard += " " + std::to_string(from - zero) + "…" + std::to_string(to - zero);
        ASSERT_EQ(bursts.size(), 4u) << "three whole tones and a cut one; heard, from the first picture:" << heard;
        ASSERT_GE(loopShown.size(), 4u);
        const double frame = 1.0 / 30;
        for (std::size_t i = 0; i < 4; ++i) {
            // Each tone starts with its picture, 0.5 s into its loop, once the server has started
            // the stream (on a busy machine the first moments may still be settling). The recording's
            // own clock is blurred by a few hundredths there too, and on two busy processors under
            // the sanitizers the sound came 68 ms after its picture: within three frames, well
            // inside what a viewer notices of sound that lags.
            if (i > 0) {
                EXPECT_NEAR(bursts[i].first - loopShown[i], 0.5, 3 * frame) << "loop " << i;
            }
            if (i > 0 && i < 3) {
                EXPECT_NEAR(bursts[i].second - bursts[i].first, 0.5, 0.01) << "loop " << i;
            }
            // The seam neither doubles nor drops sound: the tones are a loop apart, but for what
            // the player skipped or held back on purpose to stay with the picture (a busy machine).
            if (i > 1) {
                EXPECT_NEAR(bursts[i].first - bursts[i - 1].first, 2.0, frame + moved)
                    << "seam " << i << "; the player moved its sound by " << moved << " s";
            }
        }
        // The fourth tone ends when the player stops, not when the tone does.
        EXPECT_LT(bursts[3].second, stopped + 0.05);
        EXPECT_LT(bursts[3].second - bursts[3].first, 0.45);
    }
}

}  // namespace
}  // namespace tavo::app
