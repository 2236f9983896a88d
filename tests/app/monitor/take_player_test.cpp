// The looping player on a 2 s movie: three loops in a row, every frame shown, and the seam
// between two loops no longer than an ordinary step plus one frame.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QTest>

#include "app/monitor/take_player.h"
#include "app/overlays/overlay_test_support.h"

namespace tavo::app {
namespace {

std::filesystem::path makeMovie(const std::string& name) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("tavo-player-" + std::to_string(QCoreApplication::applicationPid()));
    std::filesystem::create_directories(folder);
    const auto path = folder / name;
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=180x320:rate=30:duration=2 "
        "-c:v libx264 -pix_fmt yuv420p '" +
        path.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed");
    return path;
}

TEST(TakePlayer, LoopsThreeTimesWithoutAGapAtTheSeam) {
    testing::qtApp();
    const auto movie = makeMovie("two-seconds.mp4");
    struct Shown {
        std::chrono::steady_clock::time_point at;
        int loop;
        double time;
    };
    std::vector<Shown> shown;
    TakePlayer player;
    player.onShown = [&](int loop, double time) { shown.push_back({std::chrono::steady_clock::now(), loop, time}); };
    player.play(movie);
    player.play(movie);  // the same movie again does not restart it
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.empty() && shown.back().loop >= 3; }, 10000));
    player.stop();
    EXPECT_TRUE(player.picture().isNull());

    ASSERT_FALSE(shown.empty());
    ASSERT_GE(shown.back().loop, 3);
    const double frame = 1.0 / 30;
    double worstStep = 0;
    std::vector<double> seams;
    int perLoop[3] = {0, 0, 0};
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i].loop < 3) ++perLoop[shown[i].loop];
        if (i == 0) continue;
        const double step = std::chrono::duration<double>(shown[i].at - shown[i - 1].at).count();
        if (shown[i].loop != shown[i - 1].loop)
            seams.push_back(step);
        else
            worstStep = std::max(worstStep, step);
    }
    for (int loop = 0; loop < 3; ++loop) EXPECT_EQ(perLoop[loop], 60) << "loop " << loop;
    ASSERT_GE(seams.size(), 3u);
    for (double seam : seams) EXPECT_LE(seam, std::max(worstStep, frame) + frame) << "seam of " << seam << " s";
    // Three loops take three times the movie, not more.
    const double third = std::chrono::duration<double>(shown[3 * 60].at - shown.front().at).count();
    EXPECT_NEAR(third, 6.0, 0.15);
}

TEST(LoopSamples, RunsSplitAtTheSeamsWithoutDrift) {
    using LoopSamples::Piece;
    struct Case {
        const char* what;
        std::int64_t from, frames;
        double length;
        int rate;
        std::vector<Piece> want;
    };
    const Case cases[] = {
        {"inside the first loop", 0, 480, 2.0, 48000, {{0, 480}}},
        {"up to the seam", 95520, 480, 2.0, 48000, {{95520, 480}}},
        {"across the seam", 95800, 480, 2.0, 48000, {{95800, 200}, {0, 280}}},
        {"from the seam", 96000, 480, 2.0, 48000, {{0, 480}}},
        {"across several short loops", 5, 30, 0.0002, 48000, {{5, 5}, {0, 9}, {0, 10}, {0, 6}}},
        // A loop of 1.00001 s is 48000.48 samples: each seam is rounded from whole loops, so they
        // do not creep; loop 3000 starts at sample 144001440, not at 3000 x 48000.
        {"seam of a far loop", 144001440 - 2, 4, 1.00001, 48000, {{47998, 2}, {0, 2}}},
        {"nothing asked", 10, 0, 2.0, 48000, {}},
        {"a length of nothing", 10, 480, 0, 48000, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(LoopSamples::pieces(c.from, c.frames, c.length, c.rate), c.want) << c.what;
    // Every sample of many loops is given once, in order: the loops add up to the whole.
    std::int64_t total = 0, expectOffset = 0, seams = 0;
    for (const auto& p : LoopSamples::pieces(0, 10 * 48000 + 7, 0.7000003, 48000)) {
        if (p.offset == 0 && total > 0) ++seams, expectOffset = 0;
        EXPECT_EQ(p.offset, expectOffset);
        expectOffset += p.frames;
        total += p.frames;
    }
    EXPECT_EQ(total, 10 * 48000 + 7);
    EXPECT_EQ(seams, 14);
}

// Frames come at the size the phone shows, follow a change of it, and stop while the phone is
// hidden: paused, the picture stays and nothing more is shown; playing again starts the loop over.
TEST(TakePlayer, ShowsFramesAtTheShownSizeAndPausesWhileHidden) {
    testing::qtApp();
    const auto movie = makeMovie("sized.mp4");
    std::vector<std::pair<int, double>> shown;
    TakePlayer player;
    player.onShown = [&](int loop, double time) { shown.emplace_back(loop, time); };
    player.setShownSize(90, 160);
    player.play(movie);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() >= 3; }, 5000));
    EXPECT_EQ(player.picture().size(), QSize(90, 160));
    // Larger than the movie: no larger than the movie's own frames.
    player.setShownSize(720, 1280);
    const std::size_t before = shown.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() >= before + 3; }, 5000));
    EXPECT_EQ(player.picture().size(), QSize(180, 320));

    player.setPaused(true);
    EXPECT_TRUE(player.paused());
    QTest::qWait(50);  // a frame already on its way to the interface may still land
    const std::size_t paused = shown.size();
    const QImage still = player.picture();
    QTest::qWait(400);
    EXPECT_EQ(shown.size(), paused) << "no frame is shown while paused";
    EXPECT_FALSE(player.picture().isNull());
    EXPECT_EQ(player.picture().cacheKey(), still.cacheKey());

    player.setPaused(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() > paused; }, 5000));
    EXPECT_EQ(shown[paused], std::make_pair(0, 0.0)) << "playing again starts the loop from its first frame";
    player.stop();
}

TEST(TakePlayer, AMovieThatCannotBeOpenedShowsNothing) {
    testing::qtApp();
    TakePlayer player;
    int shown = 0;
    player.onShown = [&](int, double) { ++shown; };
    player.play("/nonexistent/take.mov");
    QTest::qWait(200);
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(player.picture().isNull());
}

}  // namespace
}  // namespace tavo::app
