// Each kernel against a slow, double-precision reading of its formula, on small random inputs;
// results must agree to one 8-bit level.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "engine/promo/face/finish_kernels.h"

namespace tavo::Promo {
namespace {

// Linear light to the sRGB curve. The clamp comes first, so anything past white encodes as 1 and
// negative input never reaches the power. Linear 0.18 gives about 0.461.
double encode(double v) {
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}
// Rounds to the nearest of 256 levels: linear 0.18 encodes to 0.461, times 255 is 117.7, so level
// 118.
int level(double linear) { return static_cast<int>(std::lround(encode(linear) * 255)); }

// The kernel's value goes through the engine's own toLevel and the wanted one through the exact
// curve above, so the one level allowed has to cover both the kernel's error and the table's. It
// uses EXPECT, which does not stop the caller; loops over thousands of pixels check HasFailure
// themselves.
void expectSameLevels(const float* got, const double* want, const char* what) {
    for (int k = 0; k < 3; ++k) EXPECT_LE(std::abs(toLevel(got[k]) - level(want[k])), 1) << what << " channel " << k;
}

// The weights add up to 1, so a grey has its own value as luma. roomFormula relies on this when it
// mixes towards grey without changing the brightness.
double luma(const double* c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }
// A plain 2.2 power, not the sRGB curve of encode. The floor at zero matters because a negative
// base with a fractional exponent gives NaN.
double toG(double y) { return std::pow(std::max(y, 0.0), 1 / 2.2); }
double toL(double g) { return std::pow(std::max(g, 0.0), 2.2); }
// The weight is not clamped; callers keep it between 0 and 1.
double mix(double a, double b, double t) { return a + (b - a) * t; }
// Needs e0 below e1, since equal edges would divide by zero. Falling ramps are written as 1 minus
// this rather than with swapped edges.
double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}
// The gain that pushes a luma away from its blurred value by k times the difference. With y 0.4,
// yb 0.2 and k 0.5 the target is 0.5, so the gain is 1.25. Where y equals yb the gain is 1; at
// black the quotient is 0 and the lower limit returns 0.6.
double detail(double y, double yb, double k) {
    return std::clamp(std::max(y + (y - yb) * k, 0.0) / std::max(y, 0.0005), 0.6, 1.8);
}

// Both level tables: the one read through the square root of the value and the one read by the
// value itself, which loops over whole rows use.
TEST(FinishKernels, LevelsRoundTrip) {
    const std::uint32_t* byValue = levelsByValue();
    // Adding a half before the cast rounds to the nearest table step. That holds only for values
    // that are not negative, and the values used here lie between 0 and 1.
    auto viaValue = [&](double v) {
        return static_cast<int>(byValue[static_cast<int>(v * ColourTables::levelSteps + 0.5)]);
    };
    // The 256 byte values must come back exactly, with no tolerance; otherwise a pixel that is
    // only decoded and encoded again would change.
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(toLevel(toLinear(static_cast<std::uint8_t>(i))), i);
        ASSERT_EQ(viaValue(toLinear(static_cast<std::uint8_t>(i))), i);
    }
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0, 1);
    // Even turns draw below 0.01. That hundredth of the range already covers levels 0 to 25, so
    // evenly spread values alone would seldom test it.
    for (int i = 0; i < 20000; ++i) {
        const double v = i % 2 ? u(rng) : u(rng) * 0.01;  // half of them in the steep dark end
        ASSERT_LE(std::abs(toLevel(static_cast<float>(v)) - level(v)), 1) << v;
        ASSERT_LE(std::abs(viaValue(v) - level(v)), 1) << v;
    }
}

// The curve is a smoothstep from 0.45 to 0.92. Their midpoint 0.685 must give one half, and masks
// at or below 0.45 count as fully outside.
TEST(FinishKernels, InsideShapesTheMask) {
    const std::pair<float, float> cases[] = {{0.0f, 0.0f}, {0.45f, 0.0f}, {0.685f, 0.5f}, {0.92f, 1.0f}, {1.0f, 1.0f}};
    for (const auto& [m, k] : cases) EXPECT_NEAR(Kernel::inside(m), k, 1e-6) << m;
    EXPECT_NEAR(Kernel::inside(0.6f), smoothstep(0.45, 0.92, 0.6), 1e-6);
}

// Bilinear sample with clamped edges of a row-down RGB picture at pixel-edge coordinates.
void bilinear(const std::vector<double>& img, int w, int h, double x, double y, double* out) {
    // Pixel centres lie at half coordinates, so half a pixel is taken off first: x 2.25 becomes
    // 1.75, a blend of one quarter of column 1 and three quarters of column 2. Clamping makes a
    // sample outside the picture return the edge pixel.
    const double fx = std::clamp(x - 0.5, 0.0, w - 1.0), fy = std::clamp(y - 0.5, 0.0, h - 1.0);
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    // At the last column or row the second neighbour is the pixel itself, which keeps the read in
    // bounds.
    const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const double tx = fx - x0, ty = fy - y0;
    for (int k = 0; k < 3; ++k) {
        auto at = [&](int xx, int yy) { return img[(static_cast<std::size_t>(yy) * w + xx) * 3 + k]; };
        out[k] = mix(mix(at(x0, y0), at(x1, y0), tx), mix(at(x0, y1), at(x1, y1), tx), ty);
    }
}

TEST(FinishKernels, BilateralMatchesItsFormula) {
    // Small enough that samples at radius 6.5 fall outside the picture for many pixels, so the
    // edge clamping is tested along with the weights.
    const int w = 23, h = 17;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> img(static_cast<std::size_t>(w) * h * 3);
    // The product of two draws favours dark values, where the relative luma difference is most
    // sensitive.
    for (double& v : img) v = u(rng) * u(rng);
    Plane src(w, h, 3), out(w, h, 3);
    for (std::size_t i = 0; i < img.size(); ++i) src.v[i] = static_cast<float>(img[i]);
    for (const auto& [radius, range] : {std::pair{3.0, 0.2}, std::pair{6.5, 0.5}}) {
        Kernel::bilateral(src, out, 0, 0, w, h, static_cast<float>(radius), static_cast<float>(range));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double* c = &img[(static_cast<std::size_t>(y) * w + x) * 3];
                const double yc = luma(c);
                // The centre pixel goes in with weight 1, so the total is never zero even when the
                // samples are all rejected.
                double sum[3] = {c[0], c[1], c[2]}, total = 1;
                for (int i = 0; i < 24; ++i) {
                    // Samples wind outwards by the golden angle, and the square root spaces them
                    // evenly by area. At radius 3 the first lies 0.43 pixels from the centre and
                    // the last 2.97.
                    const double angle = 2.39996 * i, d = radius * std::sqrt((i + 0.5) / 24);
                    double s[3];
                    // The picture's y axis points up: a positive sine moves to an earlier row.
                    bilinear(img, w, h, x + 0.5 + std::cos(angle) * d, y + 0.5 - std::sin(angle) * d, s);
                    // The difference is relative to the centre's luma, so the same range works in
                    // light and shade; the floor of 0.02 stops near-black centres from rejecting
                    // everything. Centre 0.5 and sample 0.6 differ by 0.2, which at range 0.2
                    // weighs 0.37.
                    const double dd = (luma(s) - yc) / std::max(yc, 0.02);
                    const double wt = std::exp(-dd * dd / (range * range));
                    for (int k = 0; k < 3; ++k) sum[k] += wt * s[k];
                    total += wt;
                }
                const double want[3] = {sum[0] / total, sum[1] / total, sum[2] / total};
                expectSameLevels(out.px(x, y), want, "bilateral");
            }
    }
}

TEST(FinishKernels, SculptMatchesItsFormula) {
    // Three pushes, given as centre x, centre y, shift x and shift y, then the radius they share.
    // The third falls off with factor 0.7 and so reaches farther than the other two.
    const Kernel::Sculpt k{40, 50, 3, 1, 80, 50, -3, 1, 60, 20, 0, -1.5f, 15};
    for (int y = 0; y < 100; y += 7)
        for (int x = 0; x < 120; x += 7) {
            const double kk = 1.0 / (15.0 * 15.0);
            auto g = [&](double cx, double cy, double f) {
                return std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) * f * kk);
            };
            // The shift is subtracted because the kernel answers where an output pixel reads from.
            // At (40, 50) the first push is at full strength, so the source is close to (37, 49)
            // and the content moves by (+3, +1).
            const double sx = x - (3 * g(40, 50, 1) - 3 * g(80, 50, 1) + 0 * g(60, 20, 0.7));
            const double sy = y - (1 * g(40, 50, 1) + 1 * g(80, 50, 1) - 1.5 * g(60, 20, 0.7));
            float gx, gy;
            k.source(static_cast<float>(x), static_cast<float>(y), gx, gy);
            EXPECT_NEAR(gx, sx, 1e-3);
            EXPECT_NEAR(gy, sy, 1e-3);
        }
}

// The seed is fixed, so a failure repeats. Values depend on the order of calls: adding or moving a
// draw changes the ones after it.
struct Rng {
    std::mt19937 g{11};
    double operator()(double a, double b) { return std::uniform_real_distribution<double>(a, b)(g); }
};

// The one-pixel form and the row form (its gamma from a logarithm and a power rather than
// tables, over planar arrays) against the formula on the same pixels.
TEST(FinishKernels, FaceFinishMatchesItsFormula) {
    Rng r;
    const int count = 4000;
    const std::size_t stride = count;
    // Planar layout: 19 input planes and 3 output planes, one stride apart. The stride is the full
    // count although only the odd pixels, half of them, are stored.
    std::vector<float> planes(stride * 19), done(stride * 3);
    std::vector<std::array<double, 3>> wanted;
    for (int n = 0; n < count; ++n) {
        const bool row = n % 2 == 1;  // every other pixel also in the row, with the vectors it shares
        double a[3], base[3], fine[3], mid[3], ms[3], mm[3], ml[3];
        // Skin-like colours around a level, so the key opens on some of them.
        const double lv = r(0.05, 0.6);
        for (int k = 0; k < 3; ++k) {
            // Red above green above blue, as in skin.
            const double tint = k == 0 ? 1.25 : k == 1 ? 1.0 : 0.8;
            a[k] = lv * tint * r(0.7, 1.3);
            base[k] = lv * tint * r(0.85, 1.15);
            fine[k] = lv * tint * r(0.8, 1.2);
            mid[k] = lv * tint * r(0.9, 1.1);
            ms[k] = r(0, 1);
            mm[k] = r(0, 1);
            ml[k] = r(0, 1);
        }
        const double P = r(0, 1);
        double p0[4] = {0.45, 0.6, r(0, 1), r(0.2, 0.7)}, p1[4] = {r(-0.1, 0), r(0, 0.12), r(0, 0.45), 0.35};
        const double p2[4] = {0.12, 0.22, 0.26, 1.0};
        double p3x = r(0, 1);
        // A row call takes a single set of vectors for all its pixels, so pixels meant for the row
        // give up their random parameters. These numbers must stay equal to the vectors handed to
        // finishFaceRow below, or the wanted colours no longer belong to that call.
        if (row) p0[2] = 0.8, p0[3] = 0.45, p1[0] = -0.05, p1[1] = 0.06, p1[2] = 0.3, p3x = 0.7;

        // The formula, step by step.
        const double fs = p0[2], lvl = p0[3];
        double c[3] = {a[0], a[1], a[2]};
        // These lumas come from the untouched input. The detail steps at the end still use y0, yf
        // and ym, while the tone steps between measure the changed colour again as y1 and y2.
        const double y0 = luma(c), yb = luma(base), yf = luma(fine), ym = luma(mid);
        const double g[3] = {toG(mid[0]), toG(mid[1]), toG(mid[2])};
        const double gy = 0.299 * g[0] + 0.587 * g[1] + 0.114 * g[2];
        // Colour differences of the mid blur rather than of the pixel, so fine texture does not
        // make the key flicker.
        const double cb = (g[2] - gy) * 0.564, cr = (g[0] - gy) * 0.713;
        // Distance from the reference chroma in units of 0.03: the key is fully open up to 0.06
        // away and shut from 0.105.
        double key = 1 - smoothstep(2.0, 3.5, std::hypot(cb - p1[0], cr - p1[1]) / 0.03);
        // Brightness gates the key too. With lvl 0.45 it opens between 0.1575 and 0.27, and it
        // closes again between 0.9 and 0.98.
        key = key * smoothstep(0.35 * lvl, 0.6 * lvl, gy) * (1 - smoothstep(0.9, 0.98, gy));
        const double skin = mm[0] * key * P * (1 - 0.7 * mm[1]) * fs;
        // Takes out part of the band between the fine and the base blur, leaving the finest
        // texture. With y0 and yf 0.5, yb 0.4 and a share of 0.45, the luma becomes 0.455.
        const double ty = std::max(y0 - p0[0] * (yf - yb), 0.0);
        for (int k = 0; k < 3; ++k) {
            // Colour divided by luma is the tint alone. Mixing it towards the base's tint evens
            // out colour, and multiplying by ty then sets the brightness separately.
            const double tint = mix(c[k] / std::max(y0, 0.0005), base[k] / std::max(yb, 0.0005), p0[1]);
            c[k] = mix(c[k], tint * ty, skin);
        }
        for (double& v : c) v *= mix(1, std::exp2(p1[2]), ms[2] * skin);
        const double y1 = luma(c), g1 = toG(y1), knee = 1.25 * lvl;
        // Compresses highlights above the knee. With lvl 0.45 the knee is 0.5625, so 0.7625 keeps
        // 0.65 of its excess and becomes 0.6925. The next line applies this as one gain on three
        // channels, which keeps the hue.
        const double gm = g1 > knee ? knee + (g1 - knee) * (1 - p1[3]) : g1;
        for (double& v : c) v *= mix(1, toL(gm) / std::max(y1, 0.0005), skin);
        const double face = ml[0] * P * fs;
        // The lift vanishes at black and at white and is largest in the middle: with 0.12, a gamma
        // value of 0.5 becomes 0.56.
        const double y2 = luma(c), g2 = toG(y2), lifted = g2 + 2 * p2[0] * g2 * (1 - g2);
        for (double& v : c) v *= mix(1, toL(lifted) / std::max(y2, 0.0005), face);
        for (double& v : c) v *= mix(1, std::exp2(-p2[1]), ml[1] * face * p3x);
        for (double& v : c) v *= mix(1, std::exp2(-p2[2]), mm[2] * P * fs);
        const double G = p2[3] * fs;
        for (double& v : c) v *= mix(1, detail(y0, yf, 0.5) * detail(y0, ym, 0.2) * 0.933, ms[0] * G);
        // Judged on the input luma, not the lifted one, so earlier steps do not shift the limit.
        // With lvl 0.45 it is full below 0.27 and gone above 0.3825.
        const double dark = 1 - smoothstep(0.6 * lvl, 0.85 * lvl, toG(y0));
        for (double& v : c) v *= mix(1, detail(y0, yf, 0.45) * 0.953, mm[1] * dark * G);
        for (double& v : c) v *= mix(1, detail(y0, yf, 0.5) * 1.05, ms[1] * G);

        float fa[3], fb[3], ff[3], fm[3], fms[3], fmm[3], fml[3], got[3];
        for (int k = 0; k < 3; ++k) {
            fa[k] = float(a[k]), fb[k] = float(base[k]), ff[k] = float(fine[k]), fm[k] = float(mid[k]);
            fms[k] = float(ms[k]), fmm[k] = float(mm[k]), fml[k] = float(ml[k]);
        }
        Kernel::finishFace(fa, fb, ff, fm, fms, fmm, fml, float(P),
                           {float(p0[0]), float(p0[1]), float(p0[2]), float(p0[3])},
                           {float(p1[0]), float(p1[1]), float(p1[2]), float(p1[3])},
                           {float(p2[0]), float(p2[1]), float(p2[2]), float(p2[3])}, {float(p3x), 0, 0, 0}, got);
        expectSameLevels(got, c, "finishFace");
        // Stops at the first bad pixel, which would otherwise be followed by thousands of similar
        // reports.
        if (HasFailure()) return;
        if (row) {
            // The next free slot. The planes and wanted grow together, so index i means the same
            // pixel in both.
            const std::size_t i = wanted.size();
            // The order is the plane order finishFaceRow reads. The fine blur is passed as its
            // luma only, since the formula uses nothing else of it, and the third ml channel is
            // left out because no step reads it.
            const double values[19] = {a[0],   a[1],   a[2],   base[0], base[1], base[2], luma(fine),
                                       mid[0], mid[1], mid[2], ms[0],   ms[1],   ms[2],   mm[0],
                                       mm[1],  mm[2],  ml[0],  ml[1],   P};
            for (int k = 0; k < 19; ++k) planes[stride * k + i] = static_cast<float>(values[k]);
            wanted.push_back({c[0], c[1], c[2]});
        }
    }
    const Kernel::Vec4 p0{0.45f, 0.6f, 0.8f, 0.45f}, p1{-0.05f, 0.06f, 0.3f, 0.35f}, p2{0.12f, 0.22f, 0.26f, 1.0f};
    const int n = static_cast<int>(wanted.size());
    Kernel::finishFaceRow(n, Kernel::FaceGains(p1, p2), planes.data(), stride, p0, p1, p2, {0.7f, 0, 0, 0},
                          done.data());
    for (int i = 0; i < n; ++i) {
        const float got[3] = {done[i], done[stride + i], done[2 * stride + i]};
        expectSameLevels(got, wanted[i].data(), "finishFaceRow");
        if (HasFailure()) return;
    }
}

TEST(FinishKernels, NearGammaFollowsThePower) {
    // From black through the darkest levels to well past white, where the tables give way.
    for (const double y : {0.0, 1e-9, 1e-6, 3e-4, 0.002, 0.01, 0.18, 0.5, 0.99, 1.0, 1.7, 3.9, 12.0}) {
        // The tolerance is relative, two millionths of the value, as a fixed one would say nothing
        // about the darkest inputs. The tiny absolute part serves black, where the relative part
        // is zero.
        EXPECT_NEAR(Kernel::NearGamma::g(static_cast<float>(y)), toG(y), 2e-6 * toG(y) + 1e-12) << y;
        EXPECT_NEAR(Kernel::NearGamma::l(static_cast<float>(y)), toL(y), 2e-6 * toL(y) + 1e-12) << y;
    }
    EXPECT_EQ(Kernel::NearGamma::g(-0.5f), 0.0f);
}

// The room finish's formula, step by step, in double precision.
void roomFormula(const double* x, double y0, double yFine, double yMid, double P, double pool, double face,
                 const double* q0, const double* q1, double* c) {
    for (int k = 0; k < 3; ++k) c[k] = x[k];
    const double s = q1[1];
    // Detail is raised with P and fades out as the face mask grows, leaving the face to the face
    // finish.
    for (int k = 0; k < 3; ++k) c[k] *= mix(1, detail(y0, yFine, q0[3]) * detail(y0, yMid, q0[2]), P * (1 - face) * s);
    // Leaves P 1 alone; at P 0 a q1[2] of 0.5 multiplies by 0.707.
    for (int k = 0; k < 3; ++k) c[k] *= std::exp2(-q1[2] * (1 - P));
    const double bg = (1 - P) * pool * s;
    for (int k = 0; k < 3; ++k) c[k] *= mix(1, std::exp2(-q0[0]), bg);
    // Measured after the darkening above, so the mix towards grey changes saturation but not luma.
    const double grey = luma(c);
    for (int k = 0; k < 3; ++k) c[k] = mix(c[k], grey, bg * q0[1]);
    const double y = std::max(luma(c), 0.0), g = toG(y);
    // An S-curve in gamma: at contrast 0.4 a value of 0.25 falls to 0.2125, while 0.5 stays. Past
    // white the cubic turns down and is negative beyond 1.5; toL's floor and the gain limits below
    // keep the result finite and not negative.
    double o = mix(g, g * g * (3 - 2 * g), q1[0]);
    // Raises black to 0.015 and leaves white at 1. The weight follows the contrast, so contrast 0
    // skips this step and reaches full weight at 0.5.
    o = mix(o, 0.015 + 0.985 * o, std::min(1.0, 2 * q1[0]));
    for (int k = 0; k < 3; ++k) c[k] *= std::clamp(toL(o) / std::max(y, 0.0005), 0.5, 2.0);
}

TEST(FinishKernels, RoomFinishMatchesItsFormula) {
    Rng r;
    for (int n = 0; n < 4000; ++n) {
        double x[3];
        for (double& v : x) v = r(0, 1) * r(0, 1);
        const double y0 = r(0, 0.8), yFine = y0 * r(0.7, 1.3), yMid = y0 * r(0.7, 1.3);
        const double P = r(0, 1), pool = r(0.45, 1), face = r(0, 1);
        const double q0[4] = {r(0, 0.5), 0.15, 0.18, 0.35}, q1[4] = {r(0, 0.4), r(0, 1), r(0, 0.5), 0};
        double c[3];
        roomFormula(x, y0, yFine, yMid, P, pool, face, q0, q1, c);

        const float fx[3] = {float(x[0]), float(x[1]), float(x[2])};
        float got[3];
        Kernel::finishRoom(fx, float(y0), float(yFine), float(yMid), float(P), float(pool), float(face),
                           {float(q0[0]), float(q0[1]), float(q0[2]), float(q0[3])},
                           {float(q1[0]), float(q1[1]), float(q1[2]), float(q1[3])}, got);
        expectSameLevels(got, c, "finishRoom");
        if (HasFailure()) return;
    }
}

// The row form that the finish runs over whole pictures, with the contrast curve from its table:
// rows of odd lengths (so the vectorised loops' tails run too), lumas from black to well past
// white, no face mask, a partial one and a full one, with and without a lift of the room.
TEST(FinishKernels, RoomFinishRowsMatchTheFormula) {
    Rng r;
    for (const double contrast : {0.0, 0.165, 0.4}) {
        // The curve is built for one contrast, so q1[0] below has to carry the same number.
        const Kernel::RoomCurve curve(static_cast<float>(contrast));
        for (const int n : {1, 7, 37, 200}) {
            for (int round = 0; round < 10; ++round) {
                // Every other round without the room's lift, which the row form leaves out.
                const double lift = round % 2 ? r(0, 0.5) : 0.0;
                const double q0[4] = {r(0, 0.5), 0.15, 0.18, 0.35}, q1[4] = {contrast, r(0, 1), lift, 0};
                std::vector<double> x(3 * n), y0(n), yFine(n), yMid(n), P(n), pool(n), face(n);
                std::vector<float> xr(n), xg(n), xb(n), fy0(n), fFine(n), fMid(n), fP(n), fPool(n), fFace(n);
                for (int i = 0; i < n; ++i) {
                    const double bright = i % 5 == 0 ? r(1, 4.5) : r(0, 1) * r(0, 1);  // some beyond white
                    for (int k = 0; k < 3; ++k) x[3 * i + k] = bright * r(0.5, 1);
                    // Up to a fifth below the pixel's true luma, so mixing up the luma passed in
                    // with the one measured from the colour would show.
                    y0[i] = luma(&x[3 * i]) * r(0.8, 1.0);
                    yFine[i] = y0[i] * r(0.7, 1.3);
                    yMid[i] = y0[i] * r(0.7, 1.3);
                    // Every third pixel has P exactly 1, where the background steps must drop out
                    // entirely.
                    P[i] = i % 3 == 0 ? 1.0 : r(0, 1);
                    pool[i] = r(0.45, 1);
                    // No mask, partial and full by turns. With the lift alternating every second
                    // round, the first six rounds already meet all six combinations.
                    face[i] = round % 3 == 0 ? 0.0 : round % 3 == 1 ? r(0, 1) : 1.0;
                    xr[i] = float(x[3 * i]), xg[i] = float(x[3 * i + 1]), xb[i] = float(x[3 * i + 2]);
                    fy0[i] = float(y0[i]), fFine[i] = float(yFine[i]), fMid[i] = float(yMid[i]);
                    fP[i] = float(P[i]), fPool[i] = float(pool[i]), fFace[i] = float(face[i]);
                }
                // The caller supplies the scratch space: five floats and one index for each pixel
                // of the row.
                std::vector<float> outR(n), outG(n), outB(n), work(5 * n);
                std::vector<std::int32_t> index(n);
                Kernel::finishRoomRow(n, xr.data(), xg.data(), xb.data(), fy0.data(), fFine.data(), fMid.data(),
                                      fP.data(), fPool.data(), fFace.data(),
                                      {float(q0[0]), float(q0[1]), float(q0[2]), float(q0[3])},
                                      {float(q1[0]), float(q1[1]), float(q1[2]), float(q1[3])}, curve, outR.data(),
                                      outG.data(), outB.data(), work.data(), index.data());
                for (int i = 0; i < n; ++i) {
                    double want[3];
                    roomFormula(&x[3 * i], y0[i], yFine[i], yMid[i], P[i], pool[i], face[i], q0, q1, want);
                    const float got[3] = {outR[i], outG[i], outB[i]};
                    expectSameLevels(got, want, "finishRoomRow");
                    if (HasFailure()) return;
                }
            }
        }
    }
}

TEST(FinishKernels, BlurKeepsFlatPicturesAndSpreadsLikeItsSigma) {
    Plane p(61, 41, 1);
    std::fill(p.v.begin(), p.v.end(), 0.25f);
    blur(p, 4);
    for (float v : p.v) ASSERT_NEAR(v, 0.25f, 1e-5);
    Plane dot(81, 81, 1);
    // Blurring a single 1 yields the blur's own weights. It sits 40 pixels from the edges, so
    // nothing is cut off and the sum must stay 1.
    dot.px(40, 40)[0] = 1;
    blur(dot, 5);
    double sum = 0, var = 0;
    for (int y = 0; y < 81; ++y)
        for (int x = 0; x < 81; ++x) {
            sum += dot.px(x, y)[0];
            var += dot.px(x, y)[0] * (x - 40) * (x - 40);
        }
    EXPECT_NEAR(sum, 1, 1e-4);
    // Three boxes of radius r spread by the square root of r(r + 1): 4.47 for radius 4 and 5.48
    // for radius 5. Neither is exactly 5, hence the wide tolerance.
    EXPECT_NEAR(std::sqrt(var / sum), 5, 0.6);
}

// Three box passes along the rows, then three down the columns, each clamped at the picture's
// edges, in double precision; the radius as the blur picks it for its sigma.
std::vector<double> boxBlurred(const Plane& p, int r) {
    const int w = p.width, h = p.height, ch = p.channels;
    std::vector<double> v(p.v.begin(), p.v.end());
    // Reads v and writes a separate o, so a pass never averages values it has already changed.
    auto pass = [&](bool rows) {
        std::vector<double> o(v.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < ch; ++c) {
                    double sum = 0;
                    for (int k = -r; k <= r; ++k) {
                        // Clamping repeats the edge pixel and the divisor stays 2r + 1. In a row
                        // of 3 with radius 2, column 0 averages columns 0, 0, 0, 1 and 2.
                        const int xx = rows ? std::clamp(x + k, 0, w - 1) : x;
                        const int yy = rows ? y : std::clamp(y + k, 0, h - 1);
                        sum += v[(static_cast<std::size_t>(yy) * w + xx) * ch + c];
                    }
                    o[(static_cast<std::size_t>(y) * w + x) * ch + c] = sum / (2 * r + 1);
                }
        v = o;
    };
    for (const bool rows : {true, true, true, false, false, false}) pass(rows);
    return v;
}

TEST(FinishKernels, BlurIsThreeClampedBoxPassesEachWay) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0, 1);
    struct Case {
        int w, h, ch;
        double sigma;
        // Written by hand for each case, not computed, so a change in how the blur picks its
        // radius fails here. Sigma 2.5, for one, must give 2.
        int r;  // the box radius that sigma gives
    };
    // Narrow and wide blurs; pictures narrower or shorter than the blur's reach, and a picture
    // tall enough to be cut into several bands of rows.
    for (const Case& c :
         {Case{37, 23, 1, 1.0, 1}, Case{29, 31, 3, 2.0, 2}, Case{40, 300, 3, 3.0, 3}, Case{3, 5, 3, 2.5, 2},
          Case{1, 9, 1, 1.2, 1}, Case{8, 1, 1, 3.0, 3}, Case{45, 27, 3, 7.0, 7}, Case{5, 70, 1, 9.0, 9}}) {
        Plane p(c.w, c.h, c.ch);
        for (float& v : p.v) v = u(rng) * u(rng);
        const std::vector<double> want = boxBlurred(p, c.r);
        // The second plane starts out empty: the blur has to give it its size and channels, which
        // the asserts check before the values are compared.
        Plane inPlace = p, into;
        blur(inPlace, c.sigma);
        blur(p, into, c.sigma);
        ASSERT_EQ(into.width, c.w);
        ASSERT_EQ(into.height, c.h);
        ASSERT_EQ(into.channels, c.ch);
        for (std::size_t i = 0; i < want.size(); ++i) {
            ASSERT_NEAR(inPlace.v[i], want[i], 1e-6)
                << c.w << "x" << c.h << "x" << c.ch << " sigma " << c.sigma << " at " << i;
            // Exact equality, unlike the check against the formula: the in-place and the copying
            // form must agree to the last bit.
            ASSERT_EQ(into.v[i], inPlace.v[i]) << c.w << "x" << c.h << "x" << c.ch << " sigma " << c.sigma;
        }
    }
}

// The blur's column passes slide a sum down each band of rows, starting afresh in every band: the
// values must not depend on how many threads share the bands.
TEST(FinishKernels, BlurGivesTheSameValuesWhateverTheNumberOfThreads) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0, 1);
    Plane p(97, 700, 3);
    for (float& v : p.v) v = u(rng) * u(rng);
    // Works on a fresh copy each time, so every run starts from the same picture.
    auto blurred = [&](int threads, double sigma) {
        setFinishThreads(threads);
        Plane q = p;
        blur(q, sigma);
        return q.v;
    };
    for (const double sigma : {1.5, 7.0}) {
        const std::vector<float> one = blurred(1, sigma);
        // Compares floats exactly. Adding in another order would round differently, so where a sum
        // starts afresh must depend on the picture and not on the thread count.
        for (const int threads : {2, 3, 8}) EXPECT_TRUE(blurred(threads, sigma) == one) << sigma << " " << threads;
    }
    // The setting outlasts the lambda, so it is put back for the tests that run later.
    setFinishThreads(0);
}

}  // namespace
}  // namespace tavo::Promo
