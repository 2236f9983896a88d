/*
 * Checks the masks drawn from a face's landmarks, the choice of shade side, and the person matte
 * that follows a picture's own edges. The mask tests build a drawn face, raster it through Masks
 * and sample points whose region is known from the landmarks; each bitmap packs several regions as
 * channels, so a check needs the right plane and the right channel. The matte tests hold
 * personMatte against a slow reference written out here, then hold partial rows of a MatteFit
 * against its whole rows. fitPersonMatte has to fill the fit before a row is asked of it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/promo/face/face_masks.h"
#include "face_fixture.h"

namespace tavo::Promo {
namespace {

using Test::drawnFace;

// Even-odd test: each edge that crosses the horizontal line through p to the right of p flips the
// answer, so an odd count means inside. Vertices are split into above p.y and not above, so an
// outline passing through a vertex at that height counts once, and a level edge never reaches the
// division. For an empty polygon size() - 1 wraps round, but the loop is not entered and the
// answer is false.
bool inside(Point p, const std::vector<Point>& poly) {
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
        if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
            p.x < (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
            in = !in;
    return in;
}

// Projects p on each edge from poly[j] to poly[i] and clamps the position t to 0..1, so beyond an
// end the distance is to the corner and not to the endless line. For an edge from (0, 0) to (10,
// 0) and p at (13, 4), t is 1.3, clamped to 1, and the distance is 5. The first j is the last
// point, which closes the polygon.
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
    // These counts keep the check from passing with nothing tested: if `clear` were wider than the
    // polygon, every inside point would be skipped.
    int checkedIn = 0, checkedOut = 0;
    for (int j = 0; j <= 120; ++j)
        for (int i = 0; i <= 120; ++i) {
            const Point p{m.region.x + m.region.w * i / 120, m.region.y + m.region.h * j / 120};
            bool in = false;
            double d = 1e300;
            // Several polygons act as a union, and the distance is to the nearest edge of them
            // all, so a point close to one eye's edge is skipped however far it is from the other.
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
    // Points given through f.along turn with the face, so the same offsets serve both angles.
    for (const double angle : {0.0, 0.4}) {
        const FaceShape f = drawnFace(500, 600, 300, angle);
        const double W = f.width();
        const Point N = f.noseCentre();
        const Masks m(f, 0);
        const Rect b = f.bounds();
        // W is measured between contour points 1 and 15, so a face drawn 300 wide has a W of about
        // 294.2. The margins checked here are then about 73.6 pixels at the left and 88.3 at the
        // top.
        EXPECT_NEAR(m.region.x, b.x - 0.25 * W, 1e-9);
        EXPECT_NEAR(m.region.maxY(), b.maxY() + 0.3 * W, 1e-9);
        EXPECT_EQ(m.small.width, 200);

        // The tolerance differs by plane: 0.25 W, about 73.6 pixels, for the whole face, but 0.02
        // W, about 5.9 pixels, for the eyes, which must stay much crisper.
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
        // The offsets of along are in face widths, up first and then across. Upright, the left
        // eye's centre is (440, 636) and the cheek lies 0.2 × 294.2 = 58.8 pixels below it, near
        // (440, 577).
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
        // Pushes a contour point away from the nose by 0.04 W, about 11.8 pixels, along the line
        // that joins them. Using the direction from the nose keeps the two jaw points mirror
        // images at any angle, so their values can be compared.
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
    // A shade side of +1 means towards higher x. The points sampled below lie 0.6 W, about 177
    // pixels, to either side of the nose, away from the soft change in the middle.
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
    // The lit side keeps the jaw band at about 0.55 of the shade side's strength. Taking the ratio
    // cancels the softening that both mirrored points share, so the test does not depend on the
    // blur's exact values.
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
    // Squeezes x around 100 and stretches y. The landmarks end up about 0.004 pixels wide, while
    // chin to brows runs from y = 78 × 50 = 3900 to 108.8 × 50 = 5440. The points are changed in
    // place because with ignores a list of another length.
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
    // The shade lies opposite the brighter cheek, so a positive balance gives side -1. A balance
    // of 0.5 gives the full amount and one of 0.2 gives 0.5. At 0.08 and 0.05 the turned face
    // takes its shade from the turn, on the side away from the far half, at 0.6; the frontal face
    // gets none at 0.05 or without a light.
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
        // The side is a choice among -1, 0 and 1 and is compared exactly; the amount is computed,
        // so it gets a tolerance.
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
    // One mask cell covers 10 × 10 picture pixels, so the first person column, 10, begins at x =
    // 100. The centres of columns 9 and 10 stretch to x = 95 and 105, which are the ends of the
    // ramp.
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

    // A mask that is person everywhere has no covariance with the guide, so a guided filter fits a
    // = 0 and b = 1 and the guide's edge leaves no trace. The matte of the first call is passed in
    // again, so its old values have to be replaced.
    std::vector<std::uint8_t> full(24 * 32, 255);
    personMatte(ImageView{24, 32, 24, PixelFormat::gray8, full.data()},
                ImageView{W, H, W * 4, PixelFormat::bgra8, guide.data()}, matte);
    for (float v : matte.v) ASSERT_EQ(v, 1.0f);
}

// The matte as a plain guided filter written out directly: the guide's linear luma averaged over
// cells of f × f pixels, the mask sampled at each cell's centre, every window mean summed afresh
// in double precision over the window cut at the edges, the coefficients stretched back
// bilinearly and applied to each pixel's own luma, then hardened.
Plane slowPersonMatte(const ImageView& mask, const ImageView& guide) {
    // The half sizes round up, so an odd last column or row gets a half sample of its own: 37
    // columns give 19, and the last one averages a single pixel column.
    const int W = guide.width, H = guide.height, hw = (W + 1) / 2, hh = (H + 1) / 2;
    std::vector<double> half(static_cast<std::size_t>(hw) * hh);
    for (int y = 0; y < hh; ++y)
        for (int x = 0; x < hw; ++x) {
            double sum = 0;
            int n = 0;
            for (int yy = 2 * y; yy < std::min(H, 2 * y + 2); ++yy)
                for (int xx = 2 * x; xx < std::min(W, 2 * x + 2); ++xx, ++n) sum += lumaOfBGRA(guide.row(yy) + 4 * xx);
            half[static_cast<std::size_t>(y) * hw + x] = sum / n;
        }
    // The radius is in picture pixels, grows with the height and is at least 4. A height of 63
    // gives radius 4, where 4 / 8 = 0.5 rounds up to fh 1, so f is 2 and r is 2. A height of 1001
    // gives 8.008, f 2 and r 4; 1600 gives 12.8, fh 2, f 4 and r 3.
    const double radius = std::max(H * 0.008, 4.0);
    const int fh = std::max(1, static_cast<int>(std::lround(radius / 8))), f = 2 * fh;
    const int w = (W + f - 1) / f, h = (H + f - 1) / f, r = std::max(1, static_cast<int>(std::lround(radius / f)));
    // Indexes arrays of cells, which are w wide; `half` has hw columns and needs its own
    // arithmetic. The reference returned is const when v is, so the same helper reads and writes.
    auto at = [w]<class V>(V & v, int x, int y) -> auto& { return v[static_cast<std::size_t>(y) * w + x]; };
    const std::size_t cells = static_cast<std::size_t>(w) * h;
    std::vector<double> I(cells), p(cells);
    // Scales a picture position to the mask and takes off 0.5, because mask values belong to pixel
    // centres. Near the rim it clamps to the outermost value: with 37 columns and a mask 9 wide, x
    // = 1 gives -0.26 and is read as 0, and x = 37 gives 8.5 and is read as 8.
    auto maskAt = [&](double x, double y) {
        auto clamped = [](double v, int size) { return std::clamp(v, 0.0, size - 1.0); };
        const double mx = clamped(x * mask.width / W - 0.5, mask.width),
                     my = clamped(y * mask.height / H - 0.5, mask.height);
        const int x0 = static_cast<int>(mx), y0 = static_cast<int>(my);
        const int x1 = std::min(x0 + 1, mask.width - 1), y1 = std::min(y0 + 1, mask.height - 1);
        const double tx = mx - x0, ty = my - y0;
        auto m = [&](int xx, int yy) { return mask.row(yy)[xx] / 255.0; };
        return (m(x0, y0) * (1 - tx) + m(x1, y0) * tx) * (1 - ty) + (m(x0, y1) * (1 - tx) + m(x1, y1) * tx) * ty;
    };
    for (int cy = 0; cy < h; ++cy)
        for (int cx = 0; cx < w; ++cx) {
            // The cell counts round up in step with hw and hh, so each cell holds at least one
            // half sample and n is never 0. With 45 columns and f = 4 there are 12 cells, and the
            // last holds only half column 22.
            double sum = 0;
            int n = 0;
            for (int y = cy * fh; y < std::min(hh, (cy + 1) * fh); ++y)
                for (int x = cx * fh; x < std::min(hw, (cx + 1) * fh); ++x, ++n)
                    sum += half[static_cast<std::size_t>(y) * hw + x];
            at(I, cx, cy) = sum / n;
            // The mask is read at the centre of an uncut cell, even where the picture's edge cuts
            // it. For 45 columns and f = 4 the last centre is x = 46, past the edge, and the clamp
            // in maskAt deals with it.
            at(p, cx, cy) = maskAt((cx + 0.5) * f, (cy + 0.5) * f);
        }
    auto windowMean = [&](const std::function<double(int, int)>& v) {
        std::vector<double> out(cells);
        for (int cy = 0; cy < h; ++cy)
            for (int cx = 0; cx < w; ++cx) {
                // Dividing by the cells really in the window keeps the borders from fading as if
                // zeros lay outside: with r = 2 an inner window has 25 cells and a corner one 9.
                double sum = 0;
                int n = 0;
                for (int y = std::max(0, cy - r); y <= std::min(h - 1, cy + r); ++y)
                    for (int x = std::max(0, cx - r); x <= std::min(w - 1, cx + r); ++x, ++n) sum += v(x, y);
                at(out, cx, cy) = sum / n;
            }
        return out;
    };
    std::vector<double> mI = windowMean([&](int x, int y) { return at(I, x, y); });
    std::vector<double> mp = windowMean([&](int x, int y) { return at(p, x, y); });
    std::vector<double> mIp = windowMean([&](int x, int y) { return at(I, x, y) * at(p, x, y); });
    std::vector<double> mII = windowMean([&](int x, int y) { return at(I, x, y) * at(I, x, y); });
    std::vector<double> a(cells), b(cells);
    for (std::size_t i = 0; i < cells; ++i) {
        // A line p = a × I + b fitted in each window: covariance over variance, with 0.0005 added
        // so that a flat guide gives a = 0 and b = the mask's mean instead of a division by zero.
        // If half the window has I 0.1 and p 0, and half I 0.9 and p 1, the covariance is 0.2, the
        // variance 0.16 and a about 1.246, so the line gives about 0.002 and 0.998.
        a[i] = (mIp[i] - mI[i] * mp[i]) / (mII[i] - mI[i] * mI[i] + 0.0005);
        b[i] = mp[i] - a[i] * mI[i];
    }
    // Each cell lies in the windows of its neighbours, and each window has its own line; this
    // second mean merges them. a and b must be averaged alike, since together they describe one
    // line.
    const std::vector<double> ma = windowMean([&](int x, int y) { return at(a, x, y); });
    const std::vector<double> mb = windowMean([&](int x, int y) { return at(b, x, y); });
    Plane matte(W, H, 1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Turns a pixel centre into a position among cell centres. With f = 2, pixel 0 gives
            // -0.25 and is clamped to cell 0, while pixels 1 and 2 give 0.25 and 0.75.
            const double fx = std::clamp((x + 0.5) / f - 0.5, 0.0, w - 1.0),
                         fy = std::clamp((y + 0.5) / f - 0.5, 0.0, h - 1.0);
            const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
            const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
            const double tx = fx - x0, ty = fy - y0;
            auto blend = [&](const std::vector<double>& v) {
                return (at(v, x0, y0) * (1 - tx) + at(v, x1, y0) * tx) * (1 - ty) +
                       (at(v, x0, y1) * (1 - tx) + at(v, x1, y1) * tx) * ty;
            };
            // The coefficients are coarse, but the luma is that of the full-size pixel, which is
            // what makes the matte's edge as sharp as the guide's.
            const double m = blend(ma) * lumaOfBGRA(guide.row(y) + 4 * x) + blend(mb);
            // Hardens with a smooth step: up to 0.45 becomes 0 and from 0.92 up becomes 1. A value
            // of 0.685 is halfway and gives 0.5, while 0.5 gives only about 0.03.
            const double k = std::clamp((m - 0.45) / (0.92 - 0.45), 0.0, 1.0);
            matte.px(x, y)[0] = static_cast<float>(k * k * (3 - 2 * k));
        }
    return matte;
}

TEST(PersonMatte, MatchesAPlainGuidedFilter) {
    // Sizes that give cells of 2 and 4 pixels, windows of 2 to 4 cells, odd widths and heights,
    // and a picture narrower than one window; the guide has an edge, a gradient and fine texture.
    struct Case {
        int W, H, mw, mh;
    };
    for (const Case c : {Case{37, 63, 9, 14}, Case{7, 40, 3, 5}, Case{61, 1001, 16, 100}, Case{45, 1600, 20, 50}}) {
        std::vector<std::uint8_t> guide(static_cast<std::size_t>(c.W) * c.H * 4, 255);
        for (int y = 0; y < c.H; ++y)
            for (int x = 0; x < c.W; ++x) {
                std::uint8_t* px = guide.data() + (static_cast<std::size_t>(y) * c.W + x) * 4;
                // The edge slants, moving half a column for every 20 rows. The grain stays within
                // 0..22, so the largest byte is 190 + 2 × 22 = 234 and none of the casts wraps.
                const int edge = 2 * x + y / 20 < c.W ? 30 : 190, grain = (x * 37 + y * 101 + x * y) % 23;
                px[0] = static_cast<std::uint8_t>(edge + grain);
                px[1] = static_cast<std::uint8_t>(edge / 2 + 40 + y * 50 / c.H);
                px[2] = static_cast<std::uint8_t>(edge + 2 * grain);
            }
        // The right half is full person; the left half climbs by 40 a column and wraps past 255,
        // so column 7 reads 280 % 256 = 24 and the mask has a jump of its own.
        std::vector<std::uint8_t> mask(static_cast<std::size_t>(c.mw) * c.mh);
        for (int y = 0; y < c.mh; ++y)
            for (int x = 0; x < c.mw; ++x)
                mask[static_cast<std::size_t>(y) * c.mw + x] = 2 * x >= c.mw ? 255 : x * 40 % 256;
        const ImageView maskView{c.mw, c.mh, c.mw, PixelFormat::gray8, mask.data()};
        const ImageView guideView{c.W, c.H, c.W * 4, PixelFormat::bgra8, guide.data()};
        Plane matte;
        personMatte(maskView, guideView, matte);
        const Plane slow = slowPersonMatte(maskView, guideView);
        ASSERT_EQ(matte.width, c.W);
        ASSERT_EQ(matte.height, c.H);
        // The sizes are asserted first because the loop walks both planes by one index. The
        // extremes come from the reference, so two empty mattes that agree cannot pass.
        float worst = 0, lowest = 1, highest = 0;
        for (std::size_t i = 0; i < slow.v.size(); ++i) {
            worst = std::max(worst, std::abs(matte.v[i] - slow.v[i]));
            lowest = std::min(lowest, slow.v[i]), highest = std::max(highest, slow.v[i]);
        }
        EXPECT_LE(worst, 1 / 255.0f) << c.W << "x" << c.H;
        EXPECT_LT(lowest, 0.05f) << c.W << "x" << c.H;  // the fixture reaches both ends
        EXPECT_GT(highest, 0.95f) << c.W << "x" << c.H;
    }
}

TEST(PersonMatte, ARowOfTheFitIsTheSameOverAnyRangeOfColumns) {
    // The finish asks for parts of rows (the face's columns) as well as whole rows; a part must
    // be the very slice of the whole row, at cells of 2 and 4 columns, whatever the ends.
    for (const auto& [W, H] : {std::pair{37, 63}, std::pair{45, 1600}, std::pair{7, 40}}) {
        std::vector<std::uint8_t> guide(static_cast<std::size_t>(W) * H * 4, 255);
        // Every fourth byte is skipped to leave alpha at 255. The colours jump between
        // neighbouring columns, so a slice shifted by one column would show.
        for (std::size_t i = 0; i < guide.size(); ++i)
            if (i % 4 != 3) guide[i] = static_cast<std::uint8_t>((i * 7919 / 4 + i / (4 * W) * 13) % 256);
        std::vector<std::uint8_t> mask(12 * 16);
        for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = i % 12 < 6 ? 0 : 255;
        const ImageView guideView{W, H, W * 4, PixelFormat::bgra8, guide.data()};
        MatteFit fit;
        fitPersonMatte(ImageView{12, 16, 12, PixelFormat::gray8, mask.data()}, guideView, fit);
        std::vector<float> I(W), whole(W), part(W);
        for (const int y : {0, 1, H / 2, H - 1}) {
            for (int x = 0; x < W; ++x) I[x] = lumaOfBGRA(guideView.row(y) + 4 * x);
            fit.row(y, 0, W, I.data(), whole.data());
            for (const auto& [x0, x1] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{0, W / 2}, std::pair{W / 3, W},
                                         std::pair{3, W - 2}, std::pair{W - 1, W}, std::pair{2, 7}}) {
                // None of the ranges is skipped at these widths; a width below 7 would make {2, 7}
                // run past the row.
                if (x1 > W || x0 >= x1) continue;
                fit.row(y, x0, x1, I.data() + x0, part.data());
                for (int x = x0; x < x1; ++x)
                    ASSERT_EQ(part[x - x0], whole[x])
                        << W << "x" << H << " row " << y << " [" << x0 << ", " << x1 << ") at " << x;
            }
        }
    }
}

}  // namespace
}  // namespace tavo::Promo
