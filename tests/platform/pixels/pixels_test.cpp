// Scaling, halving and row bands of the pixel layer.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/pixels/pixels.h"
#include "platform/pixels/row_workers.h"

namespace tavo::pixels {
namespace {

Image flat(int w, int h, std::uint8_t level) {
    Image img(w, h, PixelFormat::bgra8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.row(y) + 4 * x;
            p[0] = p[1] = p[2] = level;
            p[3] = 255;
        }
    return img;
}

// A flat picture stays flat at its level whatever the sizes: the scaler's own level loss is
// made up.
TEST(Pixels, ScalingKeepsLevels) {
    struct Size {
        int sw, sh, dw, dh;
    };
    const Size sizes[] = {{100, 100, 400, 400},
                          {400, 300, 1080, 1037},
                          {1000, 1300, 968, 1270},
                          {1936, 2540, 968, 1270},
                          {2904, 3810, 968, 1270},
                          {2904, 2540, 968, 1270},
                          {1080, 1920, 1080, 1000},
                          {90, 160, 1080, 1920},
                          {64, 64, 324, 324},
                          {1080, 1920, 1080, 1920},
                          {3, 3, 1, 1},
                          {877, 1151, 484, 635}};
    for (const Size& s : sizes)
        for (std::uint8_t level : {std::uint8_t{255}, std::uint8_t{200}, std::uint8_t{17}}) {
            const Image in = flat(s.sw, s.sh, level);
            Image out(s.dw, s.dh, PixelFormat::bgra8);
            scaleRows(in.view(), {0, 0, s.sw, s.sh}, s.dw, s.dh, 0, s.dh, out.data(), out.stride());
            int lo = 255, hi = 0, alphaLo = 255;
            for (int y = 0; y < s.dh; ++y)
                for (int x = 0; x < s.dw; ++x) {
                    const std::uint8_t* p = out.row(y) + 4 * x;
                    lo = std::min<int>(lo, p[1]);
                    hi = std::max<int>(hi, p[1]);
                    alphaLo = std::min<int>(alphaLo, p[3]);
                }
            EXPECT_NEAR(lo, level, 1) << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh;
            EXPECT_NEAR(hi, level, 1) << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh;
            EXPECT_EQ(alphaLo, 255) << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh;
        }
}

TEST(Pixels, AQuarterWidthWithAnotherEvenHeightStepDoesNotStop) {
    // libyuv asserts on a 4x horizontal, 410x vertical shrink; the area is nudged off that path.
    const Image in = flat(8, 410, 90);
    Image out(2, 1, PixelFormat::bgra8);
    scaleRows(in.view(), {0, 0, 8, 410}, 2, 1, 0, 1, out.data(), out.stride());
    EXPECT_NEAR(out.row(0)[1], 90, 1);
}

TEST(Pixels, HalvingAveragesEveryPixel) {
    // One-pixel checks: every 2 x 2 block averages to mid grey, where sampling would alias.
    Image in(101, 61, PixelFormat::bgra8);
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 101; ++x) {
            std::uint8_t* p = in.row(y) + 4 * x;
            p[0] = p[1] = p[2] = ((x + y) % 2) ? 255 : 0;
            p[3] = 255;
        }
    Image out(50, 30, PixelFormat::bgra8);
    halveRows(in.view(), {0, 0, 101, 61}, 0, 30, out.data(), out.stride());
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; ++x) EXPECT_NEAR(out.row(y)[4 * x + 1], 128, 1) << x << "," << y;
}

TEST(Pixels, RowBandsCoverEveryRowOnce) {
    for (int threads : {1, 2, 3, 5}) {
        RowWorkers workers(threads);
        EXPECT_EQ(workers.threads(), threads);
        for (int rows : {0, 1, 2, 4, 7, 1920}) {
            std::vector<std::atomic<int>> seen(static_cast<std::size_t>(rows));
            for (int repeat = 0; repeat < 3; ++repeat)
                workers.forBands(rows, [&](int b, int e) {
                    for (int r = b; r < e; ++r) ++seen[static_cast<std::size_t>(r)];
                });
            for (int r = 0; r < rows; ++r)
                EXPECT_EQ(seen[static_cast<std::size_t>(r)].load(), 3) << threads << " " << rows;
        }
    }
    EXPECT_GE(usableCores(), 1);
}

// Jobs back to back, each with its own rows and work: the caller returns once the bands are
// done, so a worker waking late for one job must neither work on it again nor on the next
// with the old work.
TEST(Pixels, RowBandsOfJobsBackToBackEachRunOnceForTheirOwnJob) {
    RowWorkers workers(4);
    std::vector<int> seen(64);
    for (int job = 0; job < 3000; ++job) {
        const int rows = 16 + job % 48;
        std::fill(seen.begin(), seen.end(), 0);
        workers.forBands(rows, [&seen, job](int b, int e) {
            for (int r = b; r < e; ++r) seen[static_cast<std::size_t>(r)] += job + 1;
        });
        for (int r = 0; r < 64; ++r)
            ASSERT_EQ(seen[static_cast<std::size_t>(r)], r < rows ? job + 1 : 0) << "job " << job << " row " << r;
    }
}

}  // namespace
}  // namespace tavo::pixels
