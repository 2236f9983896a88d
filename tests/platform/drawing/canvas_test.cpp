/*
 * Draws on small canvases and reads the raw pixels back to check shapes, text, threading and PNG
 * output. The drawing tests start from an opaque black fill, so whatever was drawn shows up as a
 * change from known bytes. Text is checked by its advance width and by counting bright pixels, and
 * the threaded test compares whole pixel buffers byte for byte. Failures are expected as
 * DrawingError, down to the exact wording for a path that can't be written.
 */
#include "platform/drawing/canvas.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace tavo::Drawing {
namespace {

// Premultiplied BGRA at (x, y).
std::array<int, 4> pixel(const Canvas& c, int x, int y) {
    // Rows are stepped by the stride, not by width times 4, so padding at the end of a row would
    // not shift the pixel read.
    const std::uint8_t* p = c.pixels() + y * c.stride() + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(Canvas, ShapesLandWhereAskedInBGRAOrder) {
    Canvas c(40, 30);
    c.fill({0, 0, 0, 1});
    c.fillRect(10, 5, 10, 10, {1, 0, 0, 1});
    EXPECT_EQ(pixel(c, 15, 10), (std::array<int, 4>{0, 0, 255, 255}));  // red sits in byte 2
    EXPECT_EQ(pixel(c, 5, 10), (std::array<int, 4>{0, 0, 0, 255}));
    // Half-transparent white over black comes out as mid gray.
    c.fillRect(0, 20, 40, 10, Color::gray(1, 0.5));
    // Row 25 lies in the band from 20 to 30, clear of the red square. Half of 255 is 127.5, so the
    // tolerance of 1 accepts rounding either way.
    auto g = pixel(c, 20, 25);
    EXPECT_NEAR(g[0], 128, 1);
}

TEST(Canvas, TextIsDrawnAboveItsBaselineWithThePinnedFont) {
    Canvas c(300, 60);
    c.fill({0, 0, 0, 1});
    double width = c.text("Hello", 10, 40, Font{"Inter", 24}, {1, 1, 1, 1});
    EXPECT_GT(width, 40);
    EXPECT_LT(width, 80);
    EXPECT_NEAR(c.measure("Hello", Font{"Inter", 24}), width, 0.01);
    // The baseline is y = 40; rows up to 41 still count as inked, which leaves room for smoothed
    // edges just under it.
    int inked = 0, below = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 300; ++x)
            if (pixel(c, x, y)[0] > 128) (y <= 41 ? inked : below)++;
    EXPECT_GT(inked, 50);
    EXPECT_EQ(below, 0) << "nothing of 'Hello' hangs below the baseline";
}

// Films are drawn by several threads at once; text from each must come out as if drawn alone
// (fonts loaded by one thread while another measures gave half-made metrics and a crash).
TEST(Canvas, TextDrawnOnManyThreadsAtOnceMatchesTextDrawnAlone) {
    // Each thread asks for sizes nobody has loaded yet, so fonts load while others measure.
    auto fontOf = [](int thread, int round) {
        // Thread t covers sizes 11 + 9t to 14.5 + 9t, so no two threads share one: thread 0 ends
        // at 14.5 and thread 1 starts at 20.
        return Font{"Inter", 11.0 + thread * 9 + round * 0.5, round % 2 ? 700 : 400, thread % 3 == 0};
    };
    auto draw = [](const Font& font) {
        Canvas c(360, 100);
        c.fill({0, 0, 0, 1});
        c.text("Thread 42 \u00e9t\u00e9", 6, 70, font, {1, 1, 1, 1});
        // The bytes are copied out because the canvas is destroyed on return.
        return std::vector<std::uint8_t>(c.pixels(), c.pixels() + c.stride() * c.height());
    };
    constexpr int kThreads = 8, kRounds = 8;
    // Sized before the threads start: each thread then appends to its own inner vector, so no lock
    // is needed.
    std::vector<std::vector<std::vector<std::uint8_t>>> together(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
                together[static_cast<std::size_t>(t)].push_back(draw(fontOf(t, round)));
        });
    // The lone drawings come after the join; made earlier, they would have asked for every size
    // before the threads did.
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t)
        for (int round = 0; round < kRounds; ++round)
            EXPECT_TRUE(draw(fontOf(t, round)) ==
                        together[static_cast<std::size_t>(t)][static_cast<std::size_t>(round)])
                << "thread " << t << " round " << round;
}

TEST(Canvas, ErrorsNameTheProblem) {
    EXPECT_THROW(Canvas(0, 10), DrawingError);
    Canvas c(4, 4);
    try {
        c.writePNG("/nonexistent-folder/chart.png");
        FAIL();
    } catch (const DrawingError& e) {
        EXPECT_STREQ(e.what(), "can't write /nonexistent-folder/chart.png: No such file or directory");
    }
}

TEST(Canvas, WritesAPNGAtomically) {
    auto dir = std::filesystem::temp_directory_path() / ("canvas-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    Canvas c(8, 8);
    c.fill({0.2, 0.4, 0.6, 1});
    c.writePNG(dir / "a.png");
    std::ifstream f(dir / "a.png", std::ios::binary);
    char sig[8] = {};
    f.read(sig, 8);
    // A PNG file starts with a non-text byte followed by these three letters, hence the offset of
    // 1.
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary left";
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavo::Drawing
