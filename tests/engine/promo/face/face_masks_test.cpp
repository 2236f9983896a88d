#include <gtest/gtest.h>

#include <cmath>

#include "engine/promo/face_masks.h"
#include "face_fixture.h"

namespace tavo::Promo {
namespace {

using Test::drawnFace;

bool inside(Point p, const std::vector<Point>& poly) {
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
        if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
            p.x < (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
            in = !in;
    return in;
}

double edgeDistance(Point p, const std::vector<Point>& poly) {
    double best = 1e300;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const double ex = poly[i].x - poly[j].x, ey = poly[i].y - poly[j].y;
        const double t = std::clamp(((p.x - poly[j].x) * ex + (p.y - poly[j].y) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
        best = std::min(best, std::hypot(p.x - poly[j].x - t * ex, p.y - poly[j].y - t * ey));
    }
    return best;
}

// Every point of a grid over the region that lies clearly inside (or clearly outside) the
// polygon reads the mask as on (or off); `clear` is the distance from the edge that the blur
// and the raster may soften.
void expectFollows(const Masks& m, const Plane& which, int channel, const std::vector<std::vector<Point>>& polys,
                   double clear, const char* what) {
    int checkedIn = 0, checkedOut = 0;
    for (int j = 0; j <= 120; ++j)
        for (int i = 0; i <= 120; ++i) {
            const Point p{m.region.x + m.region.w * i / 120, m.region.y + m.region.h * j / 120};
            bool in = false;
            double d = 1e300;
            for (const auto& poly : polys) {
                in = in || inside(p, poly);
                d = std::min(d, edgeDistance(p, poly));
            }
            if (d < clear) continue;
            float v[3];
            m.sample(which, p.x, p.y, v);
            if (in) {
                EXPECT_GT(v[channel], 0.9f) << what << " at " << p.x << "," << p.y;
                ++checkedIn;
            } else {
                EXPECT_LT(v[channel], 0.1f) << what << " at " << p.x << "," << p.y;
                ++checkedOut;
            }
        }
    EXPECT_GT(checkedIn, 0) << what;
    EXPECT_GT(checkedOut, 0) << what;
}

TEST(Masks, RegionsFollowTheLandmarkPolygons) {
    for (const double angle : {0.0, 0.4}) {
        const FaceShape f = drawnFace(500, 600, 300, angle);
        const double W = f.width();
        const Point N = f.noseCentre();
        const Masks m(f, 0);
        const Rect b = f.bounds();
        EXPECT_NEAR(m.region.x, b.x - 0.25 * W, 1e-9);
        EXPECT_NEAR(m.region.maxY(), b.maxY() + 0.3 * W, 1e-9);
        EXPECT_EQ(m.small.width, 200);

        expectFollows(m, m.large, 0, {Masks::shrink(f.outline(), N, 0.10)}, 0.25 * W, "whole face");
        expectFollows(m, m.small, 1,
                      {Masks::shrink(f.leftEye, FaceShape::mean(f.leftEye), 0.12),
                       Masks::shrink(f.rightEye, FaceShape::mean(f.rightEye), 0.12)},
                      0.02 * W, "eyes");
        // Skin: the outline without the features (grown by their margins), away from every edge.
        float v[3];
        for (const auto* feature : {&f.leftEye, &f.rightEye, &f.lips}) {
            const Point c = FaceShape::mean(*feature);
            m.sample(m.medium, c.x, c.y, v);
            EXPECT_LT(v[0], 0.1f);
        }
        const Point cheek = f.along(FaceShape::mean(f.leftEye), -0.2, 0);
        m.sample(m.medium, cheek.x, cheek.y, v);
        EXPECT_GT(v[0], 0.9f);
        for (const auto* brow : {&f.leftBrow, &f.rightBrow}) {
            const Point c = FaceShape::mean(*brow);
            m.sample(m.small, c.x, c.y, v);
            EXPECT_GT(v[0], 0.9f);
        }
        // Under each eye the soft ellipse peaks; the lower face holds the chin but not the forehead.
        const Point under = f.along(FaceShape::mean(f.rightEye), -0.075, 0);
        m.sample(m.small, under.x, under.y, v);
        EXPECT_GT(v[2], 0.6f);
        const Point chin = f.along(f.contour[8], 0.08, 0);
        m.sample(m.medium, chin.x, chin.y, v);
        EXPECT_GT(v[1], 0.9f);
        const Point brow = FaceShape::mean(f.leftBrow);
        m.sample(m.medium, brow.x, brow.y, v);
        EXPECT_LT(v[1], 0.1f);
        // The jaw band lies just outside the contour, weighted 0.8 × v on both sides without shade.
        const Point jawL = f.along(f.contour[5], 0, 0), jawR = f.contour[11];
        auto outside = [&](Point q) {
            const double d = std::hypot(q.x - N.x, q.y - N.y);
            return Point{q.x + (q.x - N.x) * 0.04 * W / d, q.y + (q.y - N.y) * 0.04 * W / d};
        };
        float l[3], r[3];
        m.sample(m.medium, outside(jawL).x, outside(jawL).y, l);
        m.sample(m.medium, outside(jawR).x, outside(jawR).y, r);
        EXPECT_GT(l[2], 0.4f);
        EXPECT_NEAR(l[2], r[2], 0.03f);
        // No shade side: the large green channel is empty.
        for (int j = 0; j < m.large.height; ++j)
            for (int i = 0; i < m.large.width; ++i) ASSERT_EQ(m.large.px(i, j)[1], 0.0f);
    }
}

TEST(Masks, ShadeHalfAndJawFollowTheShadeSide) {
    const FaceShape f = drawnFace(500, 600, 300);
    const double W = f.width();
    const Masks m(f, +1);
    float hi[3], lo[3];
    const Point N = f.noseCentre();
    m.sample(m.large, N.x + 0.6 * W, N.y, hi);
    m.sample(m.large, N.x - 0.6 * W, N.y, lo);
    EXPECT_GT(hi[1], 0.9f);
    EXPECT_LT(lo[1], 0.1f);
    auto outside = [&](Point q) {
        const double d = std::hypot(q.x - N.x, q.y - N.y);
        return Point{q.x + (q.x - N.x) * 0.04 * W / d, q.y + (q.y - N.y) * 0.04 * W / d};
    };
    const Point a = outside(f.contour[11]), b = outside(f.contour[5]);
    m.sample(m.medium, a.x, a.y, hi);
    m.sample(m.medium, b.x, b.y, lo);
    EXPECT_NEAR(lo[2] / hi[2], 0.55f, 0.08f);
}

TEST(Masks, SizesAreBoundedAndCoverTheRegion) {
    // Small and large faces raster into the same bitmap; a sliver of a face cannot ask for a
    // bitmap thousands of pixels high.
    const Masks small(drawnFace(100, 100, 40), 0), large(drawnFace(1000, 1000, 400), 0);
    EXPECT_EQ(small.medium.width, large.medium.width);
    EXPECT_EQ(small.medium.height, large.medium.height);
    FaceShape sliver = drawnFace(100, 100, 40);
    std::vector<Point> pts = sliver.points();
    for (Point& p : pts) p = {100 + (p.x - 100) * 1e-4, p.y * 50};
    const Masks thin(sliver.with(pts), 0);
    EXPECT_LE(thin.large.height, Masks::maxSide);
    EXPECT_LE(thin.large.width, Masks::maxSide);
    // A face with an eye without points still gets its masks.
    FaceShape blind = drawnFace(100, 100, 40);
    blind.rightEye.clear();
    const Masks m(blind, 0);
    EXPECT_EQ(m.small.width, 200);
}

TEST(Shade, FromLightThenTurn) {
    const FaceShape frontal = drawnFace(500, 600, 300);
    const FaceShape turned = drawnFace(500, 600, 300, 0, 0.6);  // turn about 0.25
    ASSERT_GT(turned.turn(), 0.12);
    auto light = [](double side) {
        FaceLight l;
        l.side = side;
        return std::optional<FaceLight>(l);
    };
    struct Case {
        const FaceShape* face;
        std::optional<FaceLight> light;
        double side, amount;
    };
    const Case cases[] = {
        {&frontal, light(0.5), -1, 1},
        {&frontal, light(-0.2), 1, 0.5},
        {&turned, light(0.08), -turned.farSide(), 0.6},
        {&turned, light(0.05), -turned.farSide(), 0.6},
        {&frontal, light(0.05), 0, 0},
        {&frontal, std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        const Shade s = shadeOf(*c.face, c.light);
        EXPECT_EQ(s.side, c.side);
        EXPECT_NEAR(s.amount, c.amount, 1e-12);
    }
}

TEST(PersonMatte, StretchedRefinedAndHardened) {
    // A guide dark left of x = 100 and bright right of it, and a coarse mask whose stretched edge
    // is a ramp 10 pixels wide there: the matte's edge becomes as sharp as the guide's.
    const int W = 240, H = 320;
    std::vector<std::uint8_t> guide(static_cast<std::size_t>(W) * H * 4, 255);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int k = 0; k < 3; ++k) guide[(static_cast<std::size_t>(y) * W + x) * 4 + k] = x < 100 ? 20 : 200;
    std::vector<std::uint8_t> mask(24 * 32, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 10; x < 24; ++x) mask[y * 24 + x] = 255;
    Plane matte;
    personMatte(ImageView{24, 32, 24, PixelFormat::gray8, mask.data()},
                ImageView{W, H, W * 4, PixelFormat::bgra8, guide.data()}, matte);
    ASSERT_EQ(matte.width, W);
    ASSERT_EQ(matte.height, H);
    EXPECT_EQ(matte.px(5, 160)[0], 0.0f);
    EXPECT_EQ(matte.px(230, 160)[0], 1.0f);
    EXPECT_GT(matte.px(102, 160)[0], 0.8f);  // the stretched mask alone gives about 0.5 here
    EXPECT_LT(matte.px(97, 160)[0], 0.1f);

    std::vector<std::uint8_t> full(24 * 32, 255);
    personMatte(ImageView{24, 32, 24, PixelFormat::gray8, full.data()},
                ImageView{W, H, W * 4, PixelFormat::bgra8, guide.data()}, matte);
    for (float v : matte.v) ASSERT_EQ(v, 1.0f);
}

}  // namespace
}  // namespace tavo::Promo
