#include "platform/image/raster.h"

#include "platform/image/placed_scale.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tavo::raster {
namespace {

Image filled(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a = 255) {
    Image img(w, h, PixelFormat::bgra8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.row(y) + 4 * x;
            p[0] = b, p[1] = g, p[2] = r, p[3] = a;
        }
    return img;
}

const std::uint8_t* px(const Image& img, int x, int y) { return img.row(y) + 4 * x; }

TEST(Raster, PlacementSamplesBilinearlyWithClampedOrEmptyEdges) {
    // Two columns, black and white, doubled in size: the middle blends, the edges repeat.
    Image src = filled(2, 1, 0, 0, 0);
    std::uint8_t* white = src.row(0) + 4;
    white[0] = white[1] = white[2] = 255;
    Image dst(4, 2, PixelFormat::bgra8);
    resample(src.view(), dst, {2, 0, 0}, Edge::clamp);
    const int expected[4] = {0, 64, 191, 255};
    for (int x = 0; x < 4; ++x) EXPECT_NEAR(px(dst, x, 1)[1], expected[x], 1) << x;
    // Moved half off the picture with nothing outside: the uncovered part is transparent.
    resample(src.view(), dst, {2, 3, 0}, Edge::transparent);
    EXPECT_EQ(px(dst, 0, 0)[3], 0);
    EXPECT_EQ(px(dst, 1, 0)[3], 0);
    EXPECT_GT(px(dst, 3, 0)[3], 120);
    // Identity of a same-sized picture is an exact copy.
    Image same(2, 1, PixelFormat::bgra8);
    resample(src.view(), same, {}, Edge::clamp);
    EXPECT_EQ(px(same, 1, 0)[0], 255);
    Image gray(2, 1, PixelFormat::gray8);
    EXPECT_THROW(resample(src.view(), gray, {}, Edge::clamp), ImageError);
    EXPECT_THROW(resample(src.view(), same, {0, 0, 0}, Edge::clamp), ImageError);
}

TEST(Raster, ScalingIntoARectangleLeavesTheRestAndStretchingFillsBothAxes) {
    // A 2 × 2 white picture doubled into the 4 × 4 rectangle at (3, 2) of a red 10 × 8 picture.
    const Image white = filled(2, 2, 255, 255, 255);
    Image dst = filled(10, 8, 0, 0, 255);
    placeScaled(white.view(), dst, 3, 2, 4, 4, {2, 0, 0});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            if (x >= 3 && x < 7 && y >= 2 && y < 6) continue;
            EXPECT_EQ(px(dst, x, y)[0], 0) << x << "," << y;  // untouched red
            EXPECT_EQ(px(dst, x, y)[2], 255) << x << "," << y;
        }
    for (const auto& [x, y] : {std::pair{4, 3}, std::pair{5, 4}}) EXPECT_EQ(px(dst, x, y)[0], 255) << x << "," << y;
    // Outside the source the rectangle is cleared, not left as it was.
    placeScaled(white.view(), dst, 3, 2, 4, 4, {1, 0, 0});
    EXPECT_EQ(px(dst, 5, 4)[3], 0);
    EXPECT_EQ(px(dst, 2, 4)[2], 255);
    EXPECT_THROW(placeScaled(white.view(), dst, 8, 0, 4, 4, {}), ImageError);
    EXPECT_THROW(placeScaled(white.view(), dst, -1, 0, 4, 4, {}), ImageError);
    EXPECT_THROW(placeScaled(white.view(), dst, 0, 0, 0, 4, {}), ImageError);
    // A 4 × 2 picture, left half blue and right half green, stretched to 3 × 6 keeps its halves.
    Image wide = filled(4, 2, 255, 0, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 2; x < 4; ++x) wide.row(y)[4 * x] = 0, wide.row(y)[4 * x + 1] = 255;
    Image tall(3, 6, PixelFormat::bgra8);
    stretch(wide.view(), tall);
    for (int y = 0; y < 6; ++y) {
        EXPECT_GT(px(tall, 0, y)[0], 200) << y;
        EXPECT_GT(px(tall, 2, y)[1], 200) << y;
        EXPECT_EQ(px(tall, 1, y)[3], 255) << y;
    }
}

TEST(Raster, SpritesBlendOnlyInsideTheirBoxEvenOffTheEdges) {
    const Image sprite = filled(10, 10, 255, 255, 255);
    struct Case {
        Placement at;
        double opacity;
    };
    for (const Case& c : {Case{{1, -5, -5}, 1}, Case{{1, 15, 15}, 1}, Case{{1.05, 8.3, -3.7}, 0.5},
                          Case{{3, -40, -40}, 1}, Case{{1, 100, 100}, 1}, Case{{1, 3, 3}, 0}}) {
        Image canvas = filled(20, 20, 0, 0, 0);
        overPlaced(canvas, sprite.view(), c.at, c.opacity);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const double cx = x + 0.5, cy = y + 0.5;
                const bool inside =
                    cx > c.at.dx && cx < c.at.dx + 10 * c.at.scale && cy > c.at.dy && cy < c.at.dy + 10 * c.at.scale;
                const bool farOutside = cx < c.at.dx - 1 || cx > c.at.dx + 10 * c.at.scale + 1 || cy < c.at.dy - 1 ||
                                        cy > c.at.dy + 10 * c.at.scale + 1;
                if (farOutside || c.opacity == 0) {
                    EXPECT_EQ(px(canvas, x, y)[1], 0) << x << "," << y;
                }
                if (inside && c.opacity > 0 && std::fmod(c.at.dx, 1) == 0 && c.at.scale == 1) {
                    EXPECT_NEAR(px(canvas, x, y)[1], 255 * c.opacity, 1) << x << "," << y;
                }
            }
    }
}

// A picture with hard edges and fine detail, where a misplaced or mis-sized blur shows.
Image detailed(int w, int h) {
    Image img(w, h, PixelFormat::bgra8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.row(y) + 4 * x;
            p[0] = ((x / 9 + y / 13) % 2) ? 230 : 15;
            p[1] = static_cast<std::uint8_t>((x * 7 + y * 3) % 256);
            p[2] = x > w / 2 ? 255 : 0;
            p[3] = 255;
        }
    return img;
}

int largestDifference(const Image& a, const Image& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < 4 * a.width(); ++x) worst = std::max(worst, std::abs(a.row(y)[x] - b.row(y)[x]));
    return worst;
}

TEST(Raster, WideBlursAtHalfSizeMatchTheFullBlur) {
    struct Case {
        int w, h;
        double sigma;
        Edge edge;
    };
    // Odd sizes and narrow blurs take the full-size path; the rest the half-size one.
    for (const Case& c :
         {Case{240, 160, 4.5, Edge::clamp}, Case{240, 160, 5, Edge::clamp}, Case{240, 160, 12, Edge::clamp},
          Case{240, 160, 5, Edge::transparent}, Case{240, 160, 9, Edge::transparent}, Case{241, 161, 6, Edge::clamp},
          Case{240, 160, 3, Edge::clamp}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " sigma " << c.sigma);
        Image full = detailed(c.w, c.h), half = detailed(c.w, c.h);
        gaussianBlur(full, c.sigma, c.edge);
        gaussianBlurWide(half, c.sigma, c.edge);
        EXPECT_LE(largestDifference(full, half), 2);
    }
}

// Tall pictures are blurred a band of rows at a time; every pixel must come out as OpenCV's blur
// of the whole picture gives it, across band edges, a short last band and both kinds of edge.
TEST(Raster, BlurInBandsEqualsTheWholePictureBlurred) {
    struct Case {
        PixelFormat format;
        int w, h;
        double sigma;
        Edge edge;
    };
    for (const Case& c :
         {Case{PixelFormat::bgra8, 40, 255, 3, Edge::clamp},  // one piece
          Case{PixelFormat::bgra8, 40, 256, 3, Edge::clamp}, Case{PixelFormat::bgra8, 41, 300, 3, Edge::transparent},
          Case{PixelFormat::bgra8, 40, 385, 0.8, Edge::clamp}, Case{PixelFormat::gray8, 33, 400, 12, Edge::clamp},
          Case{PixelFormat::gray8, 33, 700, 2, Edge::transparent},
          Case{PixelFormat::bgra8, 24, 1920, 3, Edge::clamp}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " sigma " << c.sigma);
        Image img(c.w, c.h, c.format);
        const int bpp = bytesPerPixel(c.format);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w * bpp; ++x)
                img.row(y)[x] = static_cast<std::uint8_t>((x * 37 + y * 101 + (x * y) % 13 * 19) % 256);
        const cv::Mat original(c.h, c.w, c.format == PixelFormat::bgra8 ? CV_8UC4 : CV_8UC1, img.data(),
                               static_cast<std::size_t>(img.stride()));
        cv::Mat expected;
        const int radius = static_cast<int>(std::ceil(3 * c.sigma));
        cv::GaussianBlur(original, expected, cv::Size(2 * radius + 1, 2 * radius + 1), c.sigma, c.sigma,
                         c.edge == Edge::clamp ? cv::BORDER_REPLICATE : cv::BORDER_CONSTANT);
        gaussianBlur(img, c.sigma, c.edge);
        int differing = 0;
        for (int y = 0; y < c.h; ++y)
            differing += std::memcmp(img.row(y), expected.ptr(y), static_cast<std::size_t>(c.w * bpp)) != 0;
        EXPECT_EQ(differing, 0);
    }
}

// Laying a placed picture straight over another gives what sampling it into a picture of its own
// and laying that over gives: pixels clear, half-covered and opaque, boxes partly off the picture.
TEST(Raster, PlacedPictureLaidOverInOneStepMatchesTwoSteps) {
    Image src = detailed(60, 50);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) {
            std::uint8_t* p = src.row(y) + 4 * x;
            const std::uint32_t a = x < 20 ? 0 : x < 40 ? 140 : 255;  // premultiplied
            for (int c = 0; c < 4; ++c) p[c] = static_cast<std::uint8_t>(c == 3 ? a : p[c] * a / 255);
        }
    struct Case {
        Placement p;
        Edge edge;
        Box only;
    };
    for (const Case& c : {Case{{1, 0, 0}, Edge::transparent, {0, 0, 80, 70}},
                          Case{{1.04, -1.3, 2.6}, Edge::transparent, {5, 3, 50, 40}},
                          Case{{0.7, 10.25, -4.5}, Edge::clamp, {-6, -6, 90, 90}},
                          Case{{2.5, -30, -20}, Edge::transparent, {10, 0, 75, 70}}}) {
        SCOPED_TRACE(testing::Message() << "scale " << c.p.scale << " at " << c.p.dx << "," << c.p.dy);
        Image twoSteps = detailed(80, 70), oneStep = detailed(80, 70), placed(80, 70, PixelFormat::bgra8);
        resample(src.view(), placed, c.p, c.edge, &c.only);
        over(twoSteps, placed.view(), &c.only);
        overResampled(oneStep, src.view(), c.p, c.edge, c.only);
        EXPECT_EQ(largestDifference(twoSteps, oneStep), 0);
    }
}

TEST(Raster, WorkLimitedToABoxLeavesOrClearsTheRest) {
    const Image src = detailed(64, 48);
    const Box box{10, 5, 40, 30};
    // Placed within a box: inside, the same as placing everything; outside, cleared.
    Image whole(64, 48, PixelFormat::bgra8), part = filled(64, 48, 9, 9, 9);
    resample(src.view(), whole, {1.3, -7.25, -3.5}, Edge::clamp);
    resample(src.view(), part, {1.3, -7.25, -3.5}, Edge::clamp, &box);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool inside = x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1;
            for (int c = 0; c < 4; ++c) ASSERT_EQ(px(part, x, y)[c], inside ? px(whole, x, y)[c] : 0) << x << "," << y;
        }
    // Mask, darken and over touch nothing outside the box.
    Image base = filled(64, 48, 200, 100, 50), mask(64, 48, PixelFormat::gray8);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) mask.row(y)[x] = 0;
    keepWhereMask(base, mask.view(), &box);
    darken(base, mask.view(), 1, &box);
    over(base, src.view(), &box);
    EXPECT_EQ(px(base, 5, 5)[0], 200);
    EXPECT_EQ(px(base, 45, 20)[1], 100);
    EXPECT_EQ(px(base, 20, 40)[2], 50);
    EXPECT_EQ(px(base, 20, 20)[0], px(src, 20, 20)[0]);  // opaque source inside: copied
    // A box placed by a placement holds every pixel the placed box touches.
    const Box placed = box.placed({2, 3, -4});
    EXPECT_LE(placed.x0, 2 * 10 + 3);
    EXPECT_GE(placed.x1, 2 * 40 + 3);
    EXPECT_LE(placed.y0, 2 * 5 - 4);
    EXPECT_GE(placed.y1, 2 * 30 - 4);
    EXPECT_TRUE(Box{}.placed({2, 0, 0}).empty());
}

TEST(Raster, ColourInLinearLight) {
    Image img = filled(1, 1, 30, 200, 90);
    saturateExpose(img, 0, 0);  // no colour left: all three channels alike
    EXPECT_NEAR(px(img, 0, 0)[0], px(img, 0, 0)[2], 1);
    EXPECT_NEAR(px(img, 0, 0)[1], px(img, 0, 0)[2], 1);
    Image mid = filled(1, 1, 188, 188, 188);
    saturateExpose(mid, 1, -1);  // one stop down halves the light: sRGB 188 holds 0.5
    EXPECT_NEAR(srgbToLinear(px(mid, 0, 0)[0] / 255.0), 0.5 * srgbToLinear(188 / 255.0), 0.003);
    Image flash = filled(1, 1, 10, 100, 250);
    exposeAndWhiten(flash, 0, 1);
    EXPECT_EQ(px(flash, 0, 0)[0], 255);
    EXPECT_EQ(px(flash, 0, 0)[1], 255);
    EXPECT_EQ(px(flash, 0, 0)[3], 255);
    for (double v : {0.0, 0.002, 0.2, 0.7, 1.0}) EXPECT_NEAR(srgbToLinear(linearToSrgb(v)), v, 1e-12);
}

TEST(Raster, ScaledMovieFramesMatchTheReferenceAndDrawTheSameInBands) {
    // Hard edges and fine detail, so a misplaced sample or a seam between bands shows.
    const Image src = detailed(61, 47);
    Image thin = detailed(1, 9);
    struct Case {
        const Image* source;
        Placement at;
    };
    for (const Case& c : {Case{&src, {0.87, 0, 0}}, Case{&src, {1.3, -10.2, -5.7}}, Case{&src, {0.5, 2.3, 3.1}},
                          Case{&src, {1, 0.5, -0.5}}, Case{&src, {0.9, 30, 20}}, Case{&src, {2, -100, -100}},
                          Case{&src, {0.3, 1, 2}}, Case{&thin, {3, 4.5, 2}}}) {
        const ImageView view = c.source->view();
        Image fast(50, 40, PixelFormat::bgra8), reference(50, 40, PixelFormat::bgra8);
        placeScaled(view, fast, c.at);
        resample(view, reference, c.at, Edge::transparent);
        for (int y = 0; y < 40; ++y)
            for (int i = 0; i < 4 * 50; ++i)
                ASSERT_NEAR(fast.row(y)[i], reference.row(y)[i], 3) << c.at.scale << " " << i / 4 << "," << y;
        // The same rows drawn in bands of 7, each placed from its own top, give the same bytes.
        Image banded(50, 40, PixelFormat::bgra8);
        for (int y = 0; y < 40; y += 7) {
            const int rows = std::min(7, 40 - y);
            placeScaled(view, banded, 0, y, 50, rows, {c.at.scale, c.at.dx, c.at.dy - y});
        }
        for (int y = 0; y < 40; ++y)
            ASSERT_EQ(std::memcmp(banded.row(y), fast.row(y), 4 * 50), 0) << c.at.scale << " row " << y;
        // The plain loops give the same bytes as the vector ones, also for a width that leaves
        // a part of a vector over.
        for (const int w : {50, 47}) {
            Image wide(w, 40, PixelFormat::bgra8), plain(w, 40, PixelFormat::bgra8);
            placeScaled(view, wide, 0, 0, w, 40, c.at);
            placeScaled(view, plain, 0, 0, w, 40, c.at, Lanes::plain);
            for (int y = 0; y < 40; ++y)
                ASSERT_EQ(std::memcmp(plain.row(y), wide.row(y), static_cast<std::size_t>(4 * w)), 0)
                    << c.at.scale << " width " << w << " plain row " << y;
        }
    }
    Image dst(4, 4, PixelFormat::bgra8);
    EXPECT_THROW(placeScaled(src.view(), dst, {0, 0, 0}), ImageError);
    EXPECT_THROW(placeScaled(src.view(), dst, {1, std::nan(""), 0}), ImageError);
}

// The 256-bit lanes sample every pixel as the 128-bit ones do: a slipped lane, weight or pixel
// order changes some byte of a noisy picture (all four channels noisy, from 0 to 255).
TEST(Raster, ResampledPicturesAreTheSameBytesOnEveryLane) {
    Image noise(61, 47, PixelFormat::bgra8);
    std::uint32_t seed = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int i = 0; i < 4 * noise.width(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            noise.row(y)[i] = static_cast<std::uint8_t>(seed >> 24);
        }
    const Box part{5, 3, 38, 29};
    struct Case {
        Placement at;
        Edge edge;
        const Box* only;
        int width;  // of the destination: some leave a part of a vector over
    };
    for (const Case& c :
         {Case{{1.06, -3.2, -2.9}, Edge::clamp, nullptr, 50}, Case{{0.87, 0, 0}, Edge::transparent, nullptr, 47},
          Case{{2, -30.5, -20.25}, Edge::clamp, nullptr, 53}, Case{{0.5, 2.3, 3.1}, Edge::transparent, nullptr, 50},
          Case{{1.3, -10.2, -5.7}, Edge::clamp, &part, 50}, Case{{1, 0.5, -0.5}, Edge::clamp, nullptr, 61},
          Case{{3, 4.5, 2}, Edge::transparent, nullptr, 9}}) {
        Image wide(c.width, 40, PixelFormat::bgra8), plain(c.width, 40, PixelFormat::bgra8);
        resample(noise.view(), wide, c.at, c.edge, c.only);
        resample(noise.view(), plain, c.at, c.edge, c.only, Lanes::plain);
        for (int y = 0; y < 40; ++y)
            ASSERT_EQ(std::memcmp(wide.row(y), plain.row(y), static_cast<std::size_t>(4 * c.width)), 0)
                << "scale " << c.at.scale << " width " << c.width << " row " << y;
    }
}

TEST(Raster, SpritesLaidInPiecesMatchTheWholeSprite) {
    // A frame drawn in bands lays each sprite once per band, clipped to it.
    const Image sprite = detailed(23, 17);
    for (const Placement at : {Placement{1, 3.4, 2.6}, Placement{1.37, -4.2, 5.5}, Placement{0.6, 8, -3}}) {
        Image whole = detailed(40, 30), pieces = detailed(40, 30);
        overPlaced(whole, sprite.view(), at, 0.7);
        for (int y = 0; y < 30; y += 4) {
            const Box band{0, y, 40, std::min(30, y + 4)};
            overPlaced(pieces, sprite.view(), at, 0.7, &band);
        }
        for (int y = 0; y < 30; ++y)
            ASSERT_EQ(std::memcmp(whole.row(y), pieces.row(y), 4 * 40), 0) << at.scale << " row " << y;
    }
}

}  // namespace
}  // namespace tavo::raster
