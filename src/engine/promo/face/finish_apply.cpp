#include "engine/promo/face/finish_apply.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <tuple>

#include "engine/promo/face/finish_kernels.h"
#include "engine/render/easing.h"
#include "platform/image/pixel_rows.h"

namespace tavo::Promo {

namespace {

using Kernel::luma;
using Kernel::Vec4;

float smooth01(double r) { return static_cast<float>(Ease::smoothstep(r)); }

// Whole-pixel box [x0, x1) × [y0, y1) in rows-down pixels.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    int w() const { return x1 - x0; }
    int h() const { return y1 - y0; }
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// A rectangle of picture coordinates (origin bottom-left) as the pixels it touches.
Box pixelsOf(const Rect& r, int width, int height) {
    if (r.empty()) return {};
    Box b{static_cast<int>(std::floor(r.x)), static_cast<int>(std::floor(height - r.maxY())),
          static_cast<int>(std::ceil(r.maxX())), static_cast<int>(std::ceil(height - r.y))};
    b.x0 = std::clamp(b.x0, 0, width);
    b.x1 = std::clamp(b.x1, 0, width);
    b.y0 = std::clamp(b.y0, 0, height);
    b.y1 = std::clamp(b.y1, 0, height);
    return b;
}

Box unite(const Box& a, const Box& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

Box grow(const Box& a, int m, int width, int height) {
    if (a.empty()) return a;
    return {std::max(0, a.x0 - m), std::max(0, a.y0 - m), std::min(width, a.x1 + m), std::min(height, a.y1 + m)};
}

// Where a plane is read for a column or row (bilinear, edges clamped, as Plane::sample reads
// it): the two pixels and the weight of the second.
struct Lerp {
    int a = 0, b = 0;
    float t = 0;
};
Lerp lerpAt(float f, int size) {
    f = std::clamp(f - 0.5f, 0.0f, static_cast<float>(size - 1));
    const int a = static_cast<int>(f);
    return Lerp{a, std::min(a + 1, size - 1), f - a};
}
// A plane's row blended between its two rows for a picture row (once per row), to be read across.
__attribute__((always_inline)) inline void down(const Plane& p, const Lerp& cy, float* __restrict out) {
    const float* __restrict r0 = p.px(0, cy.a);
    const float* __restrict r1 = p.px(0, cy.b);
    const int len = p.width * p.channels;
    const float t = cy.t;
    for (int i = 0; i < len; ++i) out[i] = r0[i] + (r1[i] - r0[i]) * t;
}

void linearAt(const ImageView& pic, int x, int y, float gain, float* out) {
    const std::uint8_t* px = pic.row(y) + 4 * x;
    out[0] = toLinear(px[2]) * gain;
    out[1] = toLinear(px[1]) * gain;
    out[2] = toLinear(px[0]) * gain;
}

// Bilinear sample of the linear-light picture at rows-down pixel-edge coordinates, edges clamped.
void sampleLinear(const ImageView& pic, float x, float y, float gain, float* out) {
    const float fx = std::clamp(x - 0.5f, 0.0f, static_cast<float>(pic.width - 1));
    const float fy = std::clamp(y - 0.5f, 0.0f, static_cast<float>(pic.height - 1));
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const int x1 = std::min(x0 + 1, pic.width - 1), y1 = std::min(y0 + 1, pic.height - 1);
    const float tx = fx - x0, ty = fy - y0;
    float a[3], b[3], c[3], d[3];
    linearAt(pic, x0, y0, gain, a);
    linearAt(pic, x1, y0, gain, b);
    linearAt(pic, x0, y1, gain, c);
    linearAt(pic, x1, y1, gain, d);
    for (int k = 0; k < 3; ++k) {
        const float top = a[k] + (b[k] - a[k]) * tx, bottom = c[k] + (d[k] - c[k]) * tx;
        out[k] = top + (bottom - top) * ty;
    }
}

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

// Buffers of one frame in flight; every thread that finishes frames has its own.
struct Scratch {
    Plane base, mid, smooth, face, faceMask, lumaFull, fineY, midY, plainHalf;
};
thread_local Scratch scratch;

}  // namespace

// The masks read at every pixel of the face box they cover, made once with the masks: per row,
// the eight channels the face kernel reads (small 0-2, medium 0-2, large 0-1) as planes of the
// box's width, and the pixels from the first to the last inside some region.
struct MaskSamples {
    Box box;
    std::vector<float> v;
    std::vector<int> lo, hi;
    const float* row(int y) const { return v.data() + static_cast<std::size_t>(y) * 8 * box.w(); }

    // `storage` is used for the samples, without clearing it: every value is written below.
    MaskSamples(const Masks& masks, int width, int height, std::vector<float> storage)
        : box(pixelsOf(masks.region, width, height)), v(std::move(storage)) {
        if (box.empty()) {
            v.clear();
            return;
        }
        const std::size_t n = static_cast<std::size_t>(box.w());
        v.resize(n * 8 * box.h());
        lo.resize(box.h());
        hi.resize(box.h());
        const Rect& mr = masks.region;
        const double scale = masks.scale;
        const int mw = masks.small.width, mh = masks.small.height;
        // Per column: the two values each mask's row is read at (indices into the row, channels
        // counted) and the weight of the second.
        std::vector<int> across(2 * n);
        std::vector<float> weight(n);
        int* A = across.data();
        int* B = A + n;
        for (std::size_t i = 0; i < n; ++i) {
            const int gx = box.x0 + static_cast<int>(i);
            const Lerp c = lerpAt(static_cast<float>((gx + 0.5 - mr.x) * scale), mw);
            A[i] = 3 * c.a, B[i] = 3 * c.b, weight[i] = c.t;
        }
        const float* T = weight.data();
        parallelPixelRows(box.h(), [&](int r0, int r1) {
            const std::size_t maskLen = static_cast<std::size_t>(mw) * 3;
            std::vector<float> rows(3 * maskLen);
            float* vs = rows.data();
            float* vm = vs + maskLen;
            float* vl = vm + maskLen;
            for (int y = r0; y < r1; ++y) {
                const int gy = box.y0 + y;
                const Lerp maskRow = lerpAt(static_cast<float>(mh - (height - gy - 0.5 - mr.y) * scale), mh);
                down(masks.small, maskRow, vs);
                down(masks.medium, maskRow, vm);
                down(masks.large, maskRow, vl);
                float* __restrict out = v.data() + static_cast<std::size_t>(y) * 8 * n;
                const float* planes[8] = {vs, vs, vs, vm, vm, vm, vl, vl};
                for (int k = 0; k < 8; ++k) {
                    const float* __restrict p = planes[k] + k % 3;
                    float* __restrict o = out + k * n;
                    for (std::size_t i = 0; i < n; ++i) {
                        const float va = p[A[i]], vb = p[B[i]];
                        o[i] = va + (vb - va) * T[i];
                    }
                }
                // Outside every region the finish changes nothing.
                int first = static_cast<int>(n), last = -1;
                for (std::size_t i = 0; i < n; ++i)
                    if (out[i] != 0 || out[n + i] != 0 || out[3 * n + i] != 0 || out[4 * n + i] != 0 ||
                        out[5 * n + i] != 0 || out[6 * n + i] != 0) {
                        first = std::min(first, static_cast<int>(i));
                        last = static_cast<int>(i);
                    }
                lo[y] = first;
                hi[y] = std::max(first, last + 1);
            }
        });
    }
};

namespace {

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

// Each step of Finish::applyTo below, in the order it takes them.

// The picture, its matte and its half-size lumas must agree in size.
void checkFrame(const ImageView& pic, const FinishFrame& frame) {
    validate(pic, "the face finish");
    if (pic.format != PixelFormat::bgra8) throw ImageError("the face finish needs a BGRA picture");
    if (frame.person && (frame.person->width != pic.width || frame.person->height != pic.height))
        throw ImageError("the face finish: the person matte is not the picture's size");
    if (frame.halfLumas && (frame.halfLumas->width != (pic.width + 1) / 2 ||
                            frame.halfLumas->height != (pic.height + 1) / 2 || frame.halfLumas->channels != 1))
        throw ImageError("the face finish: the half-size lumas are not the picture's");
    if (frame.personFit && (frame.personFit->width != pic.width || frame.personFit->height != pic.height))
        throw ImageError("the face finish: the person matte is not the picture's size");
}

// The picture written out untouched.
void copyRows(const ImageView& pic, std::uint8_t* outRows, std::ptrdiff_t outStride) {
    for (int y = 0; y < pic.height; ++y)
        std::memmove(outRows + outStride * y, pic.row(y), static_cast<std::size_t>(pic.width) * 4);
}

// The jaw pulled in: where each pixel of the warp box takes its colour from, and the box.
struct Warp {
    Kernel::Sculpt sculpt{};
    Box box;
};

// The warp of a face by `A` pixels (A > 0): both sides of the jaw pulled towards the nose and a
// little up, the chin a little down. W is the face's width.
Warp jawWarp(const FaceShape& face, double A, double W, int Wp, int Hp) {
    Warp warp;
    const std::size_t n = face.contour.size();
    const Point L = face.contour[n / 4], R = face.contour[n - n / 4 - 1], C = face.contour[n / 2];
    const Point N = face.noseCentre(), u = face.up();
    auto toward = [&](Point from) {
        const double dx = N.x - from.x, dy = N.y - from.y, d = std::max(std::hypot(dx, dy), 1.0);
        return Point{A * dx / d + 0.3 * A * u.x, A * dy / d + 0.3 * A * u.y};
    };
    const Point da = toward(L), db = toward(R);
    warp.sculpt = {static_cast<float>(L.x),
                   static_cast<float>(L.y),
                   static_cast<float>(da.x),
                   static_cast<float>(da.y),
                   static_cast<float>(R.x),
                   static_cast<float>(R.y),
                   static_cast<float>(db.x),
                   static_cast<float>(db.y),
                   static_cast<float>(C.x),
                   static_cast<float>(C.y),
                   static_cast<float>(-0.5 * A * u.x),
                   static_cast<float>(-0.5 * A * u.y),
                   static_cast<float>(0.15 * W)};
    warp.box = pixelsOf(face.bounds().grown(0.3 * W, 0.3 * W), Wp, Hp);
    return warp;
}

// The base picture over U (not empty): exposed, and warped inside the warp box.
void exposeAndWarp(const ImageView& pic, const Box& U, const Warp& warp, float gain, Plane& base) {
    const int Hp = pic.height;
    const Box& warpBox = warp.box;
    const Kernel::Sculpt& sculpt = warp.sculpt;
    base.resize(U.w(), U.h(), 3);
    parallelPixelRows(U.h(), [&](int r0, int r1) {
        for (int y = U.y0 + r0; y < U.y0 + r1; ++y)
            for (int x = U.x0; x < U.x1; ++x) {
                float* b = base.px(x - U.x0, y - U.y0);
                if (warpBox.contains(x, y)) {
                    float sx, sy;
                    sculpt.source(x + 0.5f, static_cast<float>(Hp - y - 0.5), sx, sy);
                    sampleLinear(pic, sx, static_cast<float>(Hp) - sy, gain, b);
                } else {
                    linearAt(pic, x, y, gain, b);
                }
            }
    });
}

// Lumas of the base picture, reduced by two, into `lumaFull`: the picture's own half-size lumas
// (`plain`) exposed, and inside U those of the base.
void baseHalfLumas(const ImageView& pic, const Plane& plain, const Box& U, const Plane& base, float gain,
                   Plane& lumaFull) {
    const int Wp = pic.width, Hp = pic.height;
    const int hw = (Wp + 1) / 2, hh = (Hp + 1) / 2;
    lumaFull.resize(hw, hh, 1);
    parallelPixelRows(hh, [&](int r0, int r1) {
        for (int y = r0; y < r1; ++y) {
            float* l = lumaFull.px(0, y);
            const float* p = plain.px(0, y);
            for (int x = 0; x < hw; ++x) l[x] = p[x] * gain;
            // Where the base picture differs from the exposed picture (warped), its own lumas.
            const int rows = std::min(2 * y + 2, Hp) - 2 * y;
            if (2 * y + rows <= U.y0 || 2 * y >= U.y1) continue;
            auto mixed = [&](int x) {
                float sum = 0;
                int count = 0;
                for (int yy = 2 * y; yy < 2 * y + rows; ++yy)
                    for (int xx = 2 * x; xx < std::min(2 * x + 2, Wp); ++xx, ++count)
                        sum += U.contains(xx, yy) ? luma(base.px(xx - U.x0, yy - U.y0))
                                                  : lumaOfBGRA(pic.row(yy) + 4 * xx) * gain;
                l[x] = sum / count;
            };
            int x = U.x0 / 2;
            const int end = (U.x1 + 1) / 2;
            if (rows == 2 && 2 * y >= U.y0 && 2 * y + 2 <= U.y1) {
                // Whole pixel pairs inside U: four base pixels each, summed in the same order.
                for (; x < end && 2 * x < U.x0; ++x) mixed(x);
                const int inner = std::max(x, std::min(end, U.x1 / 2));
                const float* __restrict b0 = base.px(0, 2 * y - U.y0);
                const float* __restrict b1 = base.px(0, 2 * y + 1 - U.y0);
                for (; x < inner; ++x) {
                    const int i = 3 * (2 * x - U.x0);
                    float sum = 0;
                    sum += luma(b0 + i);
                    sum += luma(b0 + i + 3);
                    sum += luma(b1 + i);
                    sum += luma(b1 + i + 3);
                    l[x] = sum / 4;
                }
            }
            for (; x < end; ++x) mixed(x);
        }
    });
}

// The half-size lumas' two blurs for a face W pixels wide: the fine one (given back) and the mid
// one in `sc.midY`. The blurs are smooth, so they are made small and sampled back. The fine blur
// is often too narrow to change anything at half size: then it is the lumas.
const Plane& blurLumas(Scratch& sc, double W) {
    const double fineSigma = std::max(0.006 * W, 1.0) / 2;
    const bool fineBlurs = blurs(fineSigma);
    if (fineBlurs) blur(sc.lumaFull, sc.fineY, fineSigma);
    const Plane& fineY = fineBlurs ? sc.fineY : sc.lumaFull;
    blur(sc.lumaFull, sc.midY, 0.02 * W / 2);
    return fineY;
}

// The base reduced by `q` in each direction into `low` (lw × lh): each pixel the mean of those
// it covers.
void reduceBase(const Plane& base, const Box& U, int q, int lw, int lh, Plane& low) {
    low.resize(lw, lh, 3);
    parallelPixelRows(lh, [&](int r0, int r1) {
        for (int y = r0; y < r1; ++y)
            for (int x = 0; x < lw; ++x) {
                float sum[3] = {0, 0, 0};
                int n = 0;
                for (int yy = y * q; yy < std::min((y + 1) * q, U.h()); ++yy)
                    for (int xx = x * q; xx < std::min((x + 1) * q, U.w()); ++xx, ++n) {
                        const float* b = base.px(xx, yy);
                        sum[0] += b[0], sum[1] += b[1], sum[2] += b[2];
                    }
                float* o = low.px(x, y);
                for (int k = 0; k < 3; ++k) o[k] = sum[k] / n;
            }
    });
}

// The face kernel's four vectors: the look's strengths, and the face's tone, level and under-eye
// lift (from its light, or typical values) carried through the exposure.
struct FaceParams {
    Vec4 p0, p1, p2, p3;
};
FaceParams faceParams(const FinishLook& look, const std::optional<FaceLight>& light, double EV, double fs,
                      const Shade& shade) {
    const double m = std::exp2(EV / 2.2);
    Point tone{-0.07 * m, 0.09 * m};
    double level = 0.45 * m, lift = 0;
    if (light) {
        tone = {light->tone.x * m, light->tone.y * m};
        level = light->level * m;
        const double ue = light->underEyes;
        if (ue < 0.97) lift = std::min(2.2 * std::log2(1 / std::max(ue, 1e-6)) * look.underEyes, 0.45);
    }
    const Vec4 p0{float(look.skin), float(look.tone), float(fs), float(level)};
    const Vec4 p1{float(tone.x), float(tone.y), float(lift), float(look.matte)};
    const Vec4 p2{float(look.key), float(look.sculpt), float(look.jaw), float(look.groom)};
    const Vec4 p3{float(shade.amount), 0, 0, 0};
    return {p0, p1, p2, p3};
}

// Per column of the face box: the two values the reduced planes' and the half-size lumas' rows
// are read at (indices into the rows, channels counted) and the weight of the second.
struct FaceColumns {
    std::vector<int> across;
    std::vector<float> weights;
    const int* lowA;
    const int* lowB;
    const int* halfA;
    const int* halfB;
    const float* lowT;
    const float* halfT;
};
// F is the face box inside U, q the reduction of the lw-wide reduced planes, hw the width of the
// half-size lumas.
FaceColumns faceColumns(const Box& F, const Box& U, int q, int lw, int hw) {
    FaceColumns c;
    const std::size_t n = static_cast<std::size_t>(F.w());
    c.across.resize(4 * n);
    c.weights.resize(2 * n);
    int* lowA = c.across.data();
    int* lowB = lowA + n;
    int* halfA = lowB + n;
    int* halfB = halfA + n;
    float* lowT = c.weights.data();
    float* halfT = lowT + n;
    for (std::size_t i = 0; i < n; ++i) {
        const int gx = F.x0 + static_cast<int>(i) + U.x0;
        const Lerp l = lerpAt((F.x0 + static_cast<int>(i) + 0.5f) / q, lw);
        const Lerp h = lerpAt((gx + 0.5f) / 2, hw);
        lowA[i] = 3 * l.a, lowB[i] = 3 * l.b, lowT[i] = l.t;
        halfA[i] = h.a, halfB[i] = h.b, halfT[i] = h.t;
    }
    c.lowA = lowA, c.lowB = lowB, c.halfA = halfA, c.halfB = halfB, c.lowT = lowT, c.halfT = halfT;
    return c;
}

// What the face kernel reads for the rows of the face box.
struct FaceRows {
    const ImageView& pic;
    const Plane& base;    // the exposed and warped picture over U
    const Plane& smooth;  // the edge-keeping blur of the reduced base
    const Plane& low;     // the mid blur of the reduced base
    const Plane& fineY;   // the fine blur of the half-size lumas
    const MaskSamples& samples;
    const Plane* person;
    const MatteFit* fit;
    const FaceColumns& columns;
    Box U, F;  // F inside U
    int q, lw, lh, hh;
    FaceParams params;
};

// One channel of a plane's blended row stretched across columns [lo, hi) into `out`.
__attribute__((always_inline)) inline void stretch(const float* __restrict v, int k, const int* __restrict a,
                                                   const int* __restrict b, const float* __restrict t, int lo, int hi,
                                                   float* __restrict out) {
    for (int i = lo; i < hi; ++i) {
        const float va = v[a[i] + k], vb = v[b[i] + k];
        out[i - lo] = va + (vb - va) * t[i];
    }
}

// The face kernel's planar inputs for pixels [lo, hi) of row y of the face box, into `in` (19
// planes of the box's width): the base picture's colour (0-2), its edge-keeping blur (3-5), the
// fine blur of the lumas (6), the mid blur (7-9), the mask samples (10-17) and the person matte
// (18). `vSmooth` and `vMid` take a reduced row each, `fitLuma` the span's lumas for a matte made
// row by row.
__attribute__((always_inline)) inline void gatherFaceRow(const FaceRows& job, int y, int lo, int hi,
                                                         const float* baseRow, float* vSmooth, float* vMid,
                                                         float* fitLuma, float* __restrict in) {
    const ImageView& pic = job.pic;
    const Plane& smooth = job.smooth;
    const Plane& low = job.low;
    const Plane& fineY = job.fineY;
    const MaskSamples* samples = &job.samples;
    const MatteFit* fit = job.fit;
    const Box U = job.U, F = job.F;
    const int q = job.q, lh = job.lh, hh = job.hh;
    const int *lowA = job.columns.lowA, *lowB = job.columns.lowB, *halfA = job.columns.halfA,
              *halfB = job.columns.halfB;
    const float *lowT = job.columns.lowT, *halfT = job.columns.halfT;
    const std::size_t n = static_cast<std::size_t>(F.w());
    const int gy = y + U.y0;
    const int span = hi - lo;
    const Lerp lowRow = lerpAt((y + 0.5f) / q, lh);
    const Lerp halfRow = lerpAt((gy + 0.5f) / 2, hh);
    down(smooth, lowRow, vSmooth);
    down(low, lowRow, vMid);
    const float* __restrict b = baseRow;
    for (int i = 0; i < span; ++i) {
        in[i] = b[3 * (lo + i)];
        in[n + i] = b[3 * (lo + i) + 1];
        in[2 * n + i] = b[3 * (lo + i) + 2];
    }
    for (int k = 0; k < 3; ++k) {
        stretch(vSmooth, k, lowA, lowB, lowT, lo, hi, in + (3 + k) * n);
        stretch(vMid, k, lowA, lowB, lowT, lo, hi, in + (7 + k) * n);
    }
    const float* sampled = samples->row(y - F.y0);
    for (int k = 0; k < 8; ++k) std::copy(sampled + k * n + lo, sampled + k * n + hi, in + (10 + k) * n);
    {
        const float* __restrict f0 = fineY.px(0, halfRow.a);
        const float* __restrict f1 = fineY.px(0, halfRow.b);
        const float ty = halfRow.t;
        float* __restrict o = in + 6 * n;
        for (int i = lo; i < hi; ++i) {
            const int a = halfA[i], c = halfB[i];
            const float t = halfT[i];
            const float top = f0[a] + (f0[c] - f0[a]) * t, bottom = f1[a] + (f1[c] - f1[a]) * t;
            o[i - lo] = top + (bottom - top) * ty;
        }
    }
    float* __restrict person = in + 18 * n;
    if (fit) {  // the matte over the span's columns, from their own luma
        const std::uint8_t* src = pic.row(gy);
        lumasOfBGRA(span, src + 4 * (F.x0 + lo + U.x0), fitLuma);
        fit->row(gy, F.x0 + lo + U.x0, F.x0 + hi + U.x0, fitLuma, person);
    } else if (job.person) {
        const float* p = job.person->px(F.x0 + lo + U.x0, gy);
        std::copy(p, p + span, person);
    } else {
        std::fill(person, person + span, 1.0f);
    }
}

// The face kernel over each row of the face box, into `face` (the finished pixels) and
// `faceMask` (how much of the face finish each pixel has), both of the box's size.
void finishFaceRows(const FaceRows& job, Plane& face, Plane& faceMask) {
    const Plane& base = job.base;
    const MaskSamples* samples = &job.samples;
    const MatteFit* fit = job.fit;
    const Box F = job.F;
    const int lw = job.lw;
    const Vec4 p0 = job.params.p0, p1 = job.params.p1, p2 = job.params.p2, p3 = job.params.p3;
    const std::size_t n = static_cast<std::size_t>(F.w());
    face.resize(F.w(), F.h(), 3);
    faceMask.resize(F.w(), F.h(), 1);
    const Kernel::FaceGains gains(p1, p2);
    parallelPixelRows(F.h(), [&](int r0, int r1) {
        std::vector<float> fitLuma, fitRow;
        if (fit) {
            fitLuma.resize(n);
            fitRow.resize(n);
        }
        // The row's pixels from the first to the last inside some region, as planar arrays
        // for the kernel.
        std::vector<float> planar(n * 19), done(n * 3);
        const std::size_t lowLen = static_cast<std::size_t>(lw) * 3;
        std::vector<float> rows(2 * lowLen);
        float* vSmooth = rows.data();
        float* vMid = vSmooth + lowLen;
        for (int y = F.y0 + r0; y < F.y0 + r1; ++y) {
            float* outRow = face.px(0, y - F.y0);
            float* maskOut = faceMask.px(0, y - F.y0);
            const float* baseRow = base.px(F.x0, y);
            // Outside every region the finish changes nothing; inside the span from the first
            // to the last pixel in some region, a pixel outside them all comes through the
            // kernel unchanged.
            const int lo = samples->lo[y - F.y0], hi = samples->hi[y - F.y0];
            const int span = hi - lo;
            std::copy(baseRow, baseRow + 3 * lo, outRow);
            std::copy(baseRow + 3 * hi, baseRow + 3 * n, outRow + 3 * hi);
            std::fill(maskOut, maskOut + lo, 0.0f);
            std::fill(maskOut + hi, maskOut + n, 0.0f);
            if (span == 0) continue;

            float* __restrict in = planar.data();
            gatherFaceRow(job, y, lo, hi, baseRow, vSmooth, vMid, fitLuma.data(), in);
            std::copy(in + 16 * n, in + 16 * n + span, maskOut + lo);
            Kernel::finishFaceRow(span, gains, in, n, p0, p1, p2, p3, done.data());
            const float* __restrict dr = done.data();
            float* __restrict o = outRow + 3 * lo;
            for (int i = 0; i < span; ++i) {
                o[3 * i] = dr[i];
                o[3 * i + 1] = dr[n + i];
                o[3 * i + 2] = dr[2 * n + i];
            }
        }
    });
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

// The face finished over the face box (inside U) into sc.face and sc.faceMask. The edge-keeping
// blur and the mid blur are smooth pictures, so they are made on the base reduced to about 120
// pixels per face width and sampled back.
void finishFace(const ImageView& pic, const FinishFrame& frame, const MatteFit* fit, const FinishLook& look,
                const MaskSamples& samples, const Box& faceBox, const Box& U, const Plane& fineY, double W, double EV,
                double fs, const Shade& shade, Scratch& sc) {
    const int hw = (pic.width + 1) / 2, hh = (pic.height + 1) / 2;
    const int q = std::max(1, static_cast<int>(std::lround(W / 120)));
    const int lw = (U.w() + q - 1) / q, lh = (U.h() + q - 1) / q;
    Plane& low = sc.mid;  // the reduced base first, then its mid blur
    reduceBase(sc.base, U, q, lw, lh, low);
    const Box F{faceBox.x0 - U.x0, faceBox.y0 - U.y0, faceBox.x1 - U.x0, faceBox.y1 - U.y0};
    // The edge-keeping blur only over the reduced pixels the face box reads (its first and last
    // columns and rows read the furthest).
    const Lerp firstCol = lerpAt((F.x0 + 0.5f) / q, lw), lastCol = lerpAt((F.x1 - 1 + 0.5f) / q, lw);
    const Lerp firstRow = lerpAt((F.y0 + 0.5f) / q, lh), lastRow = lerpAt((F.y1 - 1 + 0.5f) / q, lh);
    sc.smooth.resize(lw, lh, 3);
    Kernel::bilateral(low, sc.smooth, firstCol.a, firstRow.a, lastCol.b + 1, lastRow.b + 1,
                      static_cast<float>(0.04 * W / q), 0.2f);
    blur(low, 0.02 * W / q);  // now the mid blur

    const FaceParams params = faceParams(look, frame.light, EV, fs, shade);
    const FaceColumns columns = faceColumns(F, U, q, lw, hw);
    finishFaceRows(
        {pic, sc.base, sc.smooth, low, fineY, samples, frame.person, fit, columns, U, F, q, lw, lh, hh, params},
        sc.face, sc.faceMask);
}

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

}  // namespace

double Finish::exposureFor(const std::optional<FaceLight>& light, double presence, double strength) const {
    if (!light) return 0;
    const double L = light->level, R = light->room;
    double ev = 0;
    if (L < 0.5) {
        const double r = std::clamp((R / std::max(L, 0.05) - 1.4) / 1.2, 0.0, 1.0);
        ev = look.exposure * smooth01(r) * 2.2 * std::log2(0.5 / std::max(L, 0.08));
    } else if (L > 0.8) {
        ev = look.exposure * 2.2 * std::log2(0.8 / L);
    }
    ev = std::clamp(ev, -0.3, 0.5);
    return std::max(presence, 0.5) * std::min(strength, 1.0) * ev;
}

double Finish::warpAmount(const FaceShape& face, double presence, double strength) const {
    const double t = std::clamp((face.turn() - 0.12) / (0.30 - 0.12), 0.0, 1.0);
    const double A = (1 - t * t * (3 - 2 * t)) * presence * std::min(strength, 1.5) * look.shape * face.width();
    return A > 0.3 ? A : 0;
}

int Finish::maskBuilds() const {
    std::lock_guard<std::mutex> guard(lock_);
    return builds_;
}

std::pair<std::shared_ptr<const Masks>, std::shared_ptr<const MaskSamples>> Finish::masksFor(const FaceShape& face,
                                                                                             int width, int height,
                                                                                             double side) {
    std::vector<Point> pts = face.points();
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (cache_ && cache_->points == pts && cache_->width == width && cache_->height == height &&
            cache_->side == side)
            return {cache_->masks, cache_->samples};
    }
    auto masks = std::make_shared<const Masks>(face, side);
    std::vector<float> storage;
    {
        std::lock_guard<std::mutex> guard(lock_);
        storage = std::move(spare_);
        spare_.clear();
    }
    auto samples = std::make_shared<MaskSamples>(*masks, width, height, std::move(storage));
    std::lock_guard<std::mutex> guard(lock_);
    // Samples nobody else holds any more give their storage to the next ones; those still in use
    // by a frame in flight are left alone.
    if (cache_ && cache_->samples && cache_->samples.use_count() == 1) spare_ = std::move(cache_->samples->v);
    cache_ = Cached{std::move(pts), width, height, side, masks, samples};
    ++builds_;
    return {masks, samples};
}

Image Finish::apply(const ImageView& pic, const FinishFrame& frame, double strength) {
    validate(pic, "the face finish");
    if (pic.format != PixelFormat::bgra8) throw ImageError("the face finish needs a BGRA picture");
    if (!(strength > 0.001)) return Image::copyOf(pic);
    Image out = Image::uninitialised(pic.width, pic.height, PixelFormat::bgra8);  // every pixel is written
    applyTo(pic, frame, strength, out.data(), out.stride());
    return out;
}

void Finish::applyTo(const ImageView& pic, const FinishFrame& frame, double strength, std::uint8_t* outRows,
                     std::ptrdiff_t outStride) {
    checkFrame(pic, frame);
    const MatteFit* fit = frame.person ? nullptr : frame.personFit;
    if (!(strength > 0.001)) {
        copyRows(pic, outRows, outStride);
        return;
    }

    const int Wp = pic.width, Hp = pic.height;
    const FaceShape* face = frame.face ? &*frame.face : nullptr;
    const double P = face ? std::clamp(frame.presence, 0.0, 1.0) : 0.0;
    const double s = std::min(strength, 1.0);
    const double EV = exposureFor(frame.light, P, strength);
    const float gain = static_cast<float>(std::exp2(EV));
    const double fs = s * P;
    const double W = face ? face->width() : 0.3 * Hp;
    Scratch& sc = scratch;

    // The face-region work: a warp around the jaw and the face kernel over the masks' region.
    Warp warp;
    if (face && look.shape > 0.001 && fs > 0.01) {
        const double A = warpAmount(*face, P, strength);
        if (A > 0) warp = jawWarp(*face, A, W, Wp, Hp);
    }
    std::shared_ptr<const Masks> masks;
    std::shared_ptr<const MaskSamples> samples;
    Box faceBox;
    Shade shade;
    if (face && fs > 0.01 && W > 40) {
        shade = shadeOf(*face, frame.light);
        std::tie(masks, samples) = masksFor(*face, Wp, Hp, shade.side);
        faceBox = samples->box;
        if (faceBox.empty()) masks.reset();
    }
    // U: all the face work touches, grown by the reach of the blurs that read around it.
    const int margin = static_cast<int>(std::ceil(0.04 * W + 3 * 0.02 * W)) + 2;
    const Box U = grow(unite(warp.box, faceBox), margin, Wp, Hp);

    if (!U.empty()) exposeAndWarp(pic, U, warp, gain, sc.base);
    const Plane* plain = frame.halfLumas;
    if (!plain) {
        halfLumas(pic, sc.plainHalf);
        plain = &sc.plainHalf;
    }
    baseHalfLumas(pic, *plain, U, sc.base, gain, sc.lumaFull);
    const Plane& fineY = blurLumas(sc, W);
    if (masks) finishFace(pic, frame, fit, look, *samples, faceBox, U, fineY, W, EV, fs, shade, sc);
    finishRoom(pic, frame, fit, look, face, W, s, EV, gain, U, faceBox, masks != nullptr, fineY, sc, outRows,
               outStride);
}

}  // namespace tavo::Promo
