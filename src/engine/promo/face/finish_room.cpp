#include "engine/promo/face/finish_room.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "engine/promo/face/finish_kernels.h"
#include "platform/image/pixel_rows.h"

namespace tavo::Promo::Finishing {

using Kernel::Vec4;

namespace {

// Per-channel gains that move white from 6500 K towards a warmer or colder white, keeping luma.
struct WhiteShift {
    float r = 1, g = 1, b = 1;
};

// Linear sRGB of a black body's white (CIE daylight/Planckian approximation through xy).
void whiteOf(double t, double rgb[3]) {
    const double x = t <= 4000 ? -0.2661239e9 / (t * t * t) - 0.2343589e6 / (t * t) + 0.8776956e3 / t + 0.179910
                               : -3.0258469e9 / (t * t * t) + 2.1070379e6 / (t * t) + 0.2226347e3 / t + 0.240390;
    const double y = t <= 2222   ? -1.1063814 * x * x * x - 1.34811020 * x * x + 2.18555832 * x - 0.20219683
                     : t <= 4000 ? -0.9549476 * x * x * x - 1.37418593 * x * x + 2.09137015 * x - 0.16748867
                                 : 3.0817580 * x * x * x - 5.87338670 * x * x + 3.75112997 * x - 0.37001483;
    const double X = x / y, Y = 1, Z = (1 - x - y) / y;
    rgb[0] = 3.2406 * X - 1.5372 * Y - 0.4986 * Z;
    rgb[1] = -0.9689 * X + 1.8758 * Y + 0.0415 * Z;
    rgb[2] = 0.0557 * X - 0.2040 * Y + 1.0570 * Z;
}

WhiteShift whiteShift(double kelvin) {
    if (std::abs(kelvin) < 1e-6) return {};
    double from[3], to[3];
    whiteOf(6500, from);
    whiteOf(6500 - kelvin, to);
    double g[3];
    for (int k = 0; k < 3; ++k) g[k] = to[k] / from[k];
    const double l = 0.2126 * g[0] + 0.7152 * g[1] + 0.0722 * g[2];
    return {static_cast<float>(g[0] / l), static_cast<float>(g[1] / l), static_cast<float>(g[2] / l)};
}

// What the room finish reads for a band of rows.
struct RoomRows {
    const ImageView& pic;
    std::uint8_t* out;
    std::ptrdiff_t outStride;
    int hw, hh;            // the half-size luma planes' size
    const int *hx0, *hx1;  // where each column samples them
    const float* htx;
    const Plane *fineY, *midY;  // the two blurs of the luma, half size
    const Plane* base;          // the exposed and warped picture over U
    Box U;
    const Plane *face, *faceMask;  // the face finish over F (inside U), or no face
    Box F;
    bool hasFace;
    Point poolCentre;
    double r0p, r1p;
    const Plane* person;
    const MatteFit* fit;
    Vec4 q0, q1;
    const Kernel::RoomCurve* curve;
    WhiteShift white;
    float vibrance, gain;
};

// The lumas of a stretch of linear-light pixels (`luma`, the sums lumasOfLinear makes), then the
// stretch exposed: r, g and b scaled in place by `gain`, and the luma after it in `yPre`.
__attribute__((always_inline)) inline void exposeRow(int n, float gain, float* __restrict luma, float* __restrict yPre,
                                                     float* __restrict r, float* __restrict g, float* __restrict b) {
    for (int x = 0; x < n; ++x) {
        const float l = 0.2126f * r[x] + 0.7152f * g[x] + 0.0722f * b[x];
        luma[x] = l;
        yPre[x] = l * gain;
        r[x] *= gain;
        g[x] *= gain;
        b[x] *= gain;
    }
}

// Temperature and vibrance of a row, then its 8-bit levels stored as whole pixels into `dst`,
// with the alpha bytes of `src`. `index` holds 3n ints of scratch: the level table's indices apart
// from the table reads, so the loop vectorises and the reads go many at a time.
__attribute__((always_inline)) inline void levelRow(int n, const float* __restrict inR, const float* __restrict inG,
                                                    const float* __restrict inB, WhiteShift white, float vibrance,
                                                    const std::uint32_t* __restrict levels,
                                                    std::int32_t* __restrict index, const std::uint8_t* __restrict src,
                                                    std::uint8_t* __restrict dst) {
    auto at = [](float v) {
        v = v > 0.0f ? v : 0.0f;
        v = v < 1.0f ? v : 1.0f;
        return static_cast<std::int32_t>(v * static_cast<float>(ColourTables::levelSteps) + 0.5f);
    };
    std::int32_t* __restrict iB = index;
    std::int32_t* __restrict iG = index + n;
    std::int32_t* __restrict iR = index + 2 * n;
    for (int x = 0; x < n; ++x) {
        const float r = inR[x] * white.r, g = inG[x] * white.g, b = inB[x] * white.b;
        const float mx = r > g ? (r > b ? r : b) : (g > b ? g : b), mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
        const float sat = mx > 1e-6f ? (mx - mn) / mx : 0.0f;
        const float y2 = 0.2126f * r + 0.7152f * g + 0.0722f * b;
        const float k = 1 + vibrance * (1 - sat);
        iB[x] = at(y2 + (b - y2) * k);
        iG[x] = at(y2 + (g - y2) * k);
        iR[x] = at(y2 + (r - y2) * k);
    }
    raster::levelPixels(levels, iB, iG, iR, src, n, dst);
}

// Pixels are read and written as whole words, B, G, R and A from the lowest byte up.
static_assert(std::endian::native == std::endian::little, "pixel words assume a little-endian processor");

// The room finish, the warmth and the 8-bit levels of rows [y0, y1).
TAVO_PIXEL_LOOP void roomRows(const RoomRows& c, int y0, int y1) {
    // Locals, not the captured references: stores through the row pointers could otherwise
    // change them as far as the compiler knows, and it would not vectorise the loops.
    const int w = c.pic.width, Hp = c.pic.height, hw = c.hw, hh = c.hh;
    const Box U = c.U, F = c.F;
    const MatteFit* fit = c.fit;
    const int* hx0 = c.hx0;
    const int* hx1 = c.hx1;
    const float* htx = c.htx;
    const float gain = c.gain, vibrance = c.vibrance;
    const WhiteShift white = c.white;
    const std::uint32_t* levels = levelsByValue();
    // Each row goes through in stretches, so the twenty or so planar rows of a stretch stay in
    // the nearest cache from the first loop over them to the last. Stretches start at even columns, so the
    // two columns of each half-size column sit in one stretch.
    constexpr int chunk = 256;
    constexpr std::size_t n = chunk;
    // The buffers stay with the thread: made afresh for every band, their allocation and zeroing
    // would cost more than some of the loops over them. Every value is written before it is read.
    thread_local std::vector<float> buf;
    thread_local std::vector<std::int32_t> indices;
    const std::size_t halves = 2 * static_cast<std::size_t>(hw);
    if (buf.size() < n * 20 + halves) buf.resize(n * 20 + halves);
    if (indices.size() < 3 * n) indices.resize(3 * n);
    float* xr = buf.data();
    float* xg = xr + n;
    float* xb = xg + n;
    float* yPre = xb + n;
    float* yFine = yPre + n;
    float* yMid = yFine + n;
    float* pool = yMid + n;
    float* faceRow = pool + n;
    float* ones = faceRow + n;
    float* outR = ones + n;
    float* outG = outR + n;
    float* outB = outG + n;
    float* work = outB + n;
    float* zeros = work + 5 * n;
    float* fitLuma = zeros + n;  // the source row's luma, for a matte made row by row
    float* fitRow = fitLuma + n;
    float* halfFine = fitRow + n;  // the half-size lumas at this row, before they are sampled across
    float* halfMid = halfFine + hw;
    std::fill(ones, ones + n, 1.0f);
    std::fill(zeros, zeros + n, 0.0f);
    // One half-size luma plane sampled at a row, vertically, over the whole row.
    auto down = [&](const Plane& p, int y, float* half) {
        const float fy = std::clamp(y * 0.5f - 0.25f, 0.0f, static_cast<float>(hh - 1));
        const int a0 = static_cast<int>(fy), a1 = std::min(a0 + 1, hh - 1);
        const float ty = fy - a0;
        const float* r0 = p.px(0, a0);
        const float* r1 = p.px(0, a1);
        for (int x = 0; x < hw; ++x) half[x] = r0[x] + (r1[x] - r0[x]) * ty;
    };
    // Then per column over the stretch [x0, x1) (out indexed from x0). Away from the edges the
    // columns pair up: column 2k lies three quarters of the way from half-column k − 1 to k,
    // column 2k + 1 a quarter of the way from k to k + 1 (the same sums as the tabled positions
    // give, without reading the tables).
    const int kEnd = std::min((w - 2) / 2, hw - 2);
    auto across = [&](const float* half, int x0, int x1, float* out) {
        auto tabled = [&](int x) { out[x - x0] = half[hx0[x]] + (half[hx1[x]] - half[hx0[x]]) * htx[x]; };
        const int kA = std::max(1, x0 / 2), kB = std::min(kEnd, (x1 - 2) / 2);
        int x = x0;
        for (; x < std::min(2 * kA, x1); ++x) tabled(x);
        float* o = out - x0;
        for (int k = kA; k <= kB; ++k) {
            o[2 * k] = half[k - 1] + (half[k] - half[k - 1]) * 0.75f;
            o[2 * k + 1] = half[k] + (half[k + 1] - half[k]) * 0.25f;
        }
        for (x = std::max(x, 2 * kB + 2); x < x1; ++x) tabled(x);
    };
    const float cx = static_cast<float>(c.poolCentre.x - 0.5), r0f = static_cast<float>(c.r0p);
    const float span = static_cast<float>(1 / (c.r1p - c.r0p));
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* src = c.pic.row(y);
        std::uint8_t* dst = c.out + c.outStride * y;
        const bool inU = y >= U.y0 && y < U.y1;
        const bool faceRowHere = c.face && y >= F.y0 && y < F.y1;
        const float* fp = faceRowHere ? c.face->px(0, y - F.y0) : nullptr;
        const float* fm = faceRowHere ? c.faceMask->px(0, y - F.y0) : nullptr;
        const float* personRow = c.person ? c.person->px(0, y) : nullptr;
        const float ey = static_cast<float>(Hp - y - 0.5 - c.poolCentre.y), ey2 = ey * ey;
        down(*c.fineY, y, halfFine);
        down(*c.midY, y, halfMid);
        for (int x0 = 0; x0 < w; x0 += chunk) {
            const int x1 = std::min(x0 + chunk, w), m = x1 - x0;
            // The picture before the face finish (exposed, warped near the face), and after it; the
            // unexposed luma on the way, for a matte made row by row (the sums lumasOfBGRA makes).
            linearOfBGRA(m, src + 4 * x0, xr, xg, xb);
            exposeRow(m, gain, fitLuma, yPre, xr, xg, xb);
            if (inU)
                for (int x = std::max(U.x0, x0); x < std::min(U.x1, x1); ++x) {
                    const float* bp = c.base->px(x - U.x0, y - U.y0);
                    xr[x - x0] = bp[0], xg[x - x0] = bp[1], xb[x - x0] = bp[2];
                    yPre[x - x0] = 0.2126f * bp[0] + 0.7152f * bp[1] + 0.0722f * bp[2];
                }
            // The picture after the face finish (the luma before it is kept in yPre).
            const int fx0 = std::max(F.x0, x0), fx1 = std::min(F.x1, x1);
            const bool faceHere = faceRowHere && fx1 > fx0;
            if (faceHere) {
                std::fill(faceRow, faceRow + m, 0.0f);
                for (int x = fx0; x < fx1; ++x) {
                    const float* v = fp + 3 * (x - F.x0);
                    xr[x - x0] = v[0], xg[x - x0] = v[1], xb[x - x0] = v[2];
                    faceRow[x - x0] = fm[x - F.x0];
                }
            }
            across(halfFine, x0, x1, yFine);
            across(halfMid, x0, x1, yMid);
            if (c.hasFace) {
                // A stretch wholly inside the inner circle or beyond the outer one has the pool's
                // end value throughout, with no square root per pixel. The margins are far wider
                // than the rounding of the distances, so the values are the same as the loop's.
                const double ex0 = x0 - cx, ex1 = x1 - 1 - cx;
                const double nearX = ex0 > 0 ? ex0 : ex1 < 0 ? -ex1 : 0;
                const double farX = std::max(std::abs(ex0), std::abs(ex1));
                const double nearest = std::sqrt(nearX * nearX + ey2), farthest = std::sqrt(farX * farX + ey2);
                if (farthest < r0f * (1 - 1e-4)) {
                    std::fill(pool, pool + m, 0.45f + 0.55f * 0.0f);
                } else if (span > 0 && nearest > c.r1p * (1 + 1e-4)) {
                    std::fill(pool, pool + m, 0.45f + 0.55f * 1.0f);
                } else {
                    for (int i = 0; i < m; ++i) {
                        const float ex = (x0 + i) - cx;
                        const float t = std::clamp((std::sqrt(ex * ex + ey2) - r0f) * span, 0.0f, 1.0f);
                        pool[i] = 0.45f + 0.55f * t;
                    }
                }
            } else {
                std::fill(pool, pool + m, 0.8f);
            }
            const float* person = personRow ? personRow + x0 : ones;
            if (fit) {
                fit->row(y, x0, x1, fitLuma, fitRow);
                person = fitRow;
            }
            Kernel::finishRoomRow(m, xr, xg, xb, yPre, yFine, yMid, person, pool, faceHere ? faceRow : zeros, c.q0,
                                  c.q1, *c.curve, outR, outG, outB, work, indices.data());
            // Temperature, vibrance and the 8-bit levels.
            levelRow(m, outR, outG, outB, white, vibrance, levels, indices.data(), src + 4 * x0, dst + 4 * x0);
        }
    }
}

// Where each column samples the half-size lumas (hw wide): the two columns and the weight of the
// second.
struct HalfColumns {
    std::vector<int> hx0, hx1;
    std::vector<float> htx;
};
HalfColumns halfColumns(int Wp, int hw) {
    HalfColumns c{std::vector<int>(Wp), std::vector<int>(Wp), std::vector<float>(Wp)};
    for (int x = 0; x < Wp; ++x) {
        const float fx = std::clamp(x * 0.5f - 0.25f, 0.0f, static_cast<float>(hw - 1));
        c.hx0[x] = static_cast<int>(fx);
        c.hx1[x] = std::min(c.hx0[x] + 1, hw - 1);
        c.htx[x] = fx - c.hx0[x];
    }
    return c;
}

// The room finish's settings at strength `s` after an exposure of EV stops: the room's darkening
// (only with a matte to tell the person from the room), clarity, sharpening, contrast, warmth and
// vibrance.
struct RoomLook {
    Vec4 q0, q1;
    WhiteShift white;
    float vibrance;
};
RoomLook roomLook(const FinishLook& look, double s, double EV, bool matte) {
    const Vec4 q0{matte ? float(look.background) : 0.0f, 0.15f, float(look.clarity), float(look.sharpen)};
    const Vec4 q1{float(s * (look.contrast + 0.3 * std::max(EV, 0.0))), float(s),
                  matte ? float(std::max(EV, 0.0)) : 0.0f, 0};
    const WhiteShift white = whiteShift(s * look.warmth);
    const float vibrance = static_cast<float>(0.06 * s);
    return {q0, q1, white, vibrance};
}

}  // namespace

// The room finish, the warmth and the 8-bit levels of the whole picture into the out rows, over
// the base picture inside U and the finished face inside the face box (when `faceFinished`). The
// pool of light behind the head is centred a little above the nose of `face`, if there is one.
void finishRoom(const ImageView& pic, const FinishFrame& frame, const MatteFit* fit, const FinishLook& look,
                const FaceShape* face, double W, double s, double EV, float gain, const Box& U, const Box& faceBox,
                bool faceFinished, const Plane& fineY, Scratch& sc, std::uint8_t* outRows, std::ptrdiff_t outStride) {
    const int Wp = pic.width, Hp = pic.height;
    const int hw = (Wp + 1) / 2, hh = (Hp + 1) / 2;
    // The pool of light behind the head.
    const bool hasFace = face != nullptr;
    Point poolCentre{};
    if (hasFace) poolCentre = face->along(face->noseCentre(), 0.25, 0);
    const double r0p = 0.6 * W, r1p = 2.6 * W;

    const bool matte = frame.person != nullptr || fit != nullptr;
    const RoomLook room = roomLook(look, s, EV, matte);
    const Box F = faceBox;
    const HalfColumns columns = halfColumns(Wp, hw);
    const Kernel::RoomCurve curve(room.q1.x);

    RoomRows rows{pic,
                  outRows,
                  outStride,
                  hw,
                  hh,
                  columns.hx0.data(),
                  columns.hx1.data(),
                  columns.htx.data(),
                  &fineY,
                  &sc.midY,
                  &sc.base,
                  U,
                  faceFinished ? &sc.face : nullptr,
                  &sc.faceMask,
                  F,
                  hasFace,
                  poolCentre,
                  r0p,
                  r1p,
                  frame.person,
                  fit,
                  room.q0,
                  room.q1,
                  &curve,
                  room.white,
                  room.vibrance,
                  gain};
    parallelRows(Hp, [&](int y0, int y1) { roomRows(rows, y0, y1); });
}

}  // namespace tavo::Promo::Finishing
