#include "engine/take/picture_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/take/picture_scan.h"
#include "engine/take/take_error.h"

namespace tavo::TakeAnalyzer {
namespace {

TEST(PictureGeometry, FramesAndGridFollowTheDisplayedShape) {
    struct Case {
        double w, h;
        int frameW, frameH, cols, rows;
    };
    for (const Case& c : {Case{1080, 1920, 360, 640, 18, 32}, Case{1920, 1080, 640, 360, 32, 18},
                          Case{1080, 1080, 640, 640, 32, 32}, Case{854, 480, 640, 356, 32, 17}}) {
        const Picture::Geometry g = Picture::geometry(c.w, c.h);
        EXPECT_EQ(g.frameWidth, c.frameW) << c.w << "x" << c.h;
        EXPECT_EQ(g.frameHeight, c.frameH) << c.w << "x" << c.h;
        EXPECT_EQ(g.grid.width * 2, c.frameW);
        EXPECT_EQ(g.grid.height * 2, c.frameH);
        EXPECT_EQ(g.grid.cols(), c.cols);
        EXPECT_EQ(g.grid.rows(), c.rows);
    }
    EXPECT_EQ(Picture::geometry(1080, 1920).grid.cells(), 576);
}

TEST(PictureGeometry, RefusesSizesWithoutAFrame) {
    for (const auto& [w, h] : {std::pair{0.0, 1920.0}, std::pair{1080.0, -1.0}, std::pair{double(NAN), 100.0},
                               std::pair{double(INFINITY), 100.0}, std::pair{1.0, 2000.0}})
        EXPECT_THROW(Picture::geometry(w, h), TakeError) << w << "x" << h;
}

TEST(PictureGrid, LumaAveragesThePixelsEachGridPixelCovers) {
    const std::uint8_t px[] = {0,  10, 100, 100,  //
                               20, 30, 100, 100,  //
                               7,  7,  255, 255,  //
                               7,  7,  255, 255};
    const ImageView view{4, 4, 4, PixelFormat::gray8, px};
    const std::vector<float> luma = Grid{2, 2, 1}.luma(view);
    EXPECT_EQ(luma, (std::vector<float>{15, 100, 7, 255}));
    // The same size is a plain copy; a BGRA or empty view gives a black grid.
    EXPECT_EQ((Grid{4, 4, 2}.luma(view)[9]), 7);
    const ImageView colour{4, 4, 16, PixelFormat::bgra8, px};
    EXPECT_EQ((Grid{2, 2, 1}.luma(colour)), std::vector<float>(4, 0.0f));
}

TEST(PictureGrid, DifferenceIsTheMeanAbsoluteChangePerCell) {
    const Grid grid{180, 320, 10};
    ASSERT_EQ(grid.cells(), 576);
    std::vector<float> a(180 * 320, 50.0f), b = a;
    EXPECT_EQ(grid.difference(a, b), std::vector<float>(576, 0.0f));
    for (float& v : b) v += 10;
    EXPECT_EQ(grid.difference(a, b), std::vector<float>(576, 10.0f));
    // One pixel of cell (row 3, column 5) darker by 100: that cell changes by 1, no other.
    b = a;
    b[(3 * 10 + 4) * 180 + 5 * 10 + 7] -= 100;
    const std::vector<float> d = grid.difference(a, b);
    for (int c = 0; c < 576; ++c) EXPECT_FLOAT_EQ(d[c], c == 3 * 18 + 5 ? 1.0f : 0.0f) << c;
    // Pixels outside whole cells are ignored.
    const Grid ragged{25, 15, 10};
    std::vector<float> x(25 * 15, 0.0f), y = x;
    for (int i = 0; i < 15; ++i) y[i * 25 + 24] = 255, y[14 * 25 + i] = 255;
    EXPECT_EQ(ragged.difference(x, y), std::vector<float>(2, 0.0f));
}

TEST(PictureGrid, DilateWidensByOneCellInsideTheGrid) {
    const Grid grid{50, 40, 10};  // 5 columns, 4 rows
    CellMask corner(20, 0), middle(20, 0);
    corner[0] = 1;
    middle[1 * 5 + 2] = 1;
    auto count = [](const CellMask& m) { return std::count(m.begin(), m.end(), 1); };
    EXPECT_EQ(count(grid.dilate(corner)), 4);
    const CellMask wide = grid.dilate(middle);
    EXPECT_EQ(count(wide), 9);
    for (int c : {1, 2, 3, 6, 7, 8, 11, 12, 13}) EXPECT_TRUE(wide[c]) << c;
    EXPECT_EQ(count(grid.dilate(CellMask(20, 0))), 0);
}

TEST(PictureGrid, BoundsAreWholeCellsInGridPixels) {
    const Grid grid{180, 320, 10};
    EXPECT_EQ(grid.bounds({0, 19}), (Grid::Box{0, 0, 20, 20}));
    EXPECT_EQ(grid.bounds({18 * 5 + 7}), (Grid::Box{70, 50, 80, 60}));
    EXPECT_EQ(grid.bounds({}), std::nullopt);
}

TEST(PictureGrid, HeadRegionGrowsTheFaceAndIgnoresCellsTouchingItsEdge) {
    // Face at x 0.4, y 0.3 (top down), 0.2 by 0.2: the head spans x 0.28 to 0.72, y 0.16 to 0.58.
    const Grid grid{500, 500, 10};  // 50 by 50 cells of 0.02
    const CellMask head = grid.head(Rect{0.4, 0.3, 0.2, 0.2});
    auto at = [&](int r, int c) { return head[r * 50 + c] != 0; };
    EXPECT_FALSE(at(20, 13));  // ends at x 0.28: touches only
    EXPECT_TRUE(at(20, 14));
    EXPECT_TRUE(at(20, 35));
    EXPECT_FALSE(at(20, 37));
    EXPECT_FALSE(at(7, 20));  // ends at y 0.16: touches only
    EXPECT_TRUE(at(8, 20));
    EXPECT_TRUE(at(28, 20));
    EXPECT_FALSE(at(30, 20));
    // head(face, out) adds to what is there.
    CellMask both = grid.head(Rect{0.0, 0.0, 0.05, 0.05});
    grid.head(Rect{0.4, 0.3, 0.2, 0.2}, both);
    EXPECT_TRUE(both[0]);
    EXPECT_TRUE(both[20 * 50 + 20]);
}

TEST(PictureGrid, CoveredNeedsMoreThanFifteenPercentOfTheMask) {
    // A 10 x 10 mask on a grid of 18 x 32 cells: every cell still reads a mask pixel.
    const Grid grid{180, 320, 10};
    std::vector<std::uint8_t> full(100, 255);
    const CellMask all = grid.covered(ImageView{10, 10, 10, PixelFormat::gray8, full.data()});
    EXPECT_EQ(std::count(all.begin(), all.end(), 1), 576);
    // Left half of the mask: the left half of the cells.
    std::vector<std::uint8_t> half(100, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 5; ++x) half[y * 10 + x] = 255;
    const CellMask left = grid.covered(ImageView{10, 10, 10, PixelFormat::gray8, half.data()});
    EXPECT_TRUE(left[0]);
    EXPECT_TRUE(left[8]);
    EXPECT_FALSE(left[9]);
    EXPECT_FALSE(left[17]);
    // Exactly 0.15 on average stays uncovered; a little more is covered.
    const Grid one{10, 10, 10};
    std::vector<std::uint8_t> edge(20, 0);
    for (int i = 0; i < 15; ++i) edge[i] = 51;  // 15 x 51 / (20 x 255) = 0.15
    EXPECT_FALSE(one.covered(ImageView{20, 1, 20, PixelFormat::gray8, edge.data()})[0]);
    edge[19] = 1;
    EXPECT_TRUE(one.covered(ImageView{20, 1, 20, PixelFormat::gray8, edge.data()})[0]);
    // No pixels: nothing covered.
    EXPECT_EQ(grid.covered(ImageView{}), CellMask(576, 0));
}

// Luma grids of a textured screen, the second shifted against the first.
struct Shifted {
    Grid grid{180, 320, 10};
    std::vector<float> before, now, change;
};

Shifted shiftedTexture(int dx, int dy, unsigned seed = 7) {
    Shifted s;
    const int W = s.grid.width, H = s.grid.height;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> level(0, 255);
    std::vector<float> big(static_cast<std::size_t>((W + 60) * (H + 60)));
    for (float& v : big) v = level(rng);
    s.before.resize(static_cast<std::size_t>(W * H));
    s.now.resize(s.before.size());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            s.before[y * W + x] = big[(y + 30) * (W + 60) + x + 30];
            s.now[y * W + x] = big[(y + 30 + dy) * (W + 60) + x + 30 + dx];
        }
    s.change = s.grid.difference(s.now, s.before);
    return s;
}

TEST(PictureMoved, ContentShiftedWithinReachIsMoved) {
    for (const auto& [dx, dy] : {std::pair{0, 10}, std::pair{0, -10}, std::pair{8, 0}, std::pair{-24, 0}}) {
        const Shifted s = shiftedTexture(dx, dy);
        EXPECT_TRUE(Picture::moved(s.grid, s.now.data(), s.before.data(), s.change.data(), CellMask(576, 0)))
            << dx << "," << dy;
    }
    // Diagonal, odd and out-of-reach shifts do not match any tried shift.
    for (const auto& [dx, dy] : {std::pair{6, 6}, std::pair{0, 30}}) {
        const Shifted s = shiftedTexture(dx, dy);
        EXPECT_FALSE(Picture::moved(s.grid, s.now.data(), s.before.data(), s.change.data(), CellMask(576, 0)))
            << dx << "," << dy;
    }
}

TEST(PictureMoved, NewContentTooFewCellsEdgesAndThePersonAreNotMoved) {
    const Grid grid{180, 320, 10};
    const int W = 180;
    Shifted fresh = shiftedTexture(0, 0, 1);
    fresh.now = shiftedTexture(0, 0, 2).before;  // different content altogether
    fresh.change = grid.difference(fresh.now, fresh.before);
    EXPECT_FALSE(Picture::moved(grid, fresh.now.data(), fresh.before.data(), fresh.change.data(), CellMask(576, 0)));

    // A shift confined to the 24-pixel margin along the left edge: the box clips to nothing.
    Shifted s = shiftedTexture(0, 10);
    std::vector<float> now = s.before;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 20; ++x) now[y * W + x] = s.now[y * W + x];
    std::vector<float> change = grid.difference(now, s.before);
    EXPECT_FALSE(Picture::moved(grid, now.data(), s.before.data(), change.data(), CellMask(576, 0)));

    // Fewer than 5 % of the cells changed (a 50 x 50 patch: 25 cells of 576).
    now = s.before;
    for (int y = 100; y < 150; ++y)
        for (int x = 60; x < 110; ++x) now[y * W + x] = s.now[y * W + x];
    change = grid.difference(now, s.before);
    EXPECT_FALSE(Picture::moved(grid, now.data(), s.before.data(), change.data(), CellMask(576, 0)));

    // The whole picture shifted, but the person covers it: nothing is left to test.
    EXPECT_FALSE(Picture::moved(grid, s.now.data(), s.before.data(), s.change.data(), CellMask(576, 1)));

    // A still picture never moves.
    const std::vector<float> zero(576, 0.0f);
    EXPECT_FALSE(Picture::moved(grid, s.before.data(), s.before.data(), zero.data(), CellMask(576, 0)));
}

}  // namespace
}  // namespace tavo::TakeAnalyzer
