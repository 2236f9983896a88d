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

// Where each column reads the half-size lumas: the two half-size columns and the weight of the
// second.
struct HalfColumns {
    std::vector<int> left, right;
    std::vector<float> weight;
};
HalfColumns halfColumns(int width, int halfWidth) {
    HalfColumns c{std::vector<int>(width), std::vector<int>(width), std::vector<float>(width)};
    for (int x = 0; x < width; ++x) {
        const float fx = std::clamp(x * 0.5f - 0.25f, 0.0f, static_cast<float>(halfWidth - 1));
        c.left[x] = static_cast<int>(fx);
        c.right[x] = std::min(c.left[x] + 1, halfWidth - 1);
        c.weight[x] = fx - c.left[x];
    }
    return c;
}

// The pool of light behind the head: the room keeps 0.45 of its darkening inside the inner circle
// and all of it beyond the outer one (radii in pixels, centre in picture coordinates). Without a
// face there is no pool and the whole room keeps 0.8.
struct LightPool {
    bool aroundFace = false;
    Point centre;
    double inner = 0, outer = 0;
};

// The room finish's settings: the kernel's two vectors, the warmth and the vibrance.
struct RoomLook {
    Vec4 roomAndDetail;    // the room's darkening in stops, its greying, clarity, sharpening
    Vec4 toneAndStrength;  // the tone curve's contrast, the strength, the room's undoing of the exposure
    WhiteShift white;
    float vibrance;
};

// The room finish's settings at strength `s` after an exposure of `ev` stops: the room's darkening
// (only with a matte to tell the person from the room), clarity, sharpening, contrast, warmth and
// vibrance.
RoomLook roomLook(const FinishLook& look, double s, double ev, bool matte) {
    const Vec4 roomAndDetail{matte ? float(look.background) : 0.0f, 0.15f, float(look.clarity), float(look.sharpen)};
    const Vec4 toneAndStrength{float(s * (look.contrast + 0.3 * std::max(ev, 0.0))), float(s),
                               matte ? float(std::max(ev, 0.0)) : 0.0f, 0};
    const WhiteShift white = whiteShift(s * look.warmth);
    const float vibrance = static_cast<float>(0.06 * s);
    return {roomAndDetail, toneAndStrength, white, vibrance};
}

// What the room finish reads for a band of rows.
struct RoomRows {
    const ImageView& pic;
    std::uint8_t* out;
    std::ptrdiff_t outStride;
    int halfWidth, halfHeight;  // the half-size luma planes' size
    const HalfColumns* halfColumns;
    const Plane *fineLumas, *midLumas;  // the two blurs of the base picture's lumas, half size
    const Plane* base;                  // the exposed and warped picture over workBox
    Box workBox;
    const Plane *finishedFace, *faceAmount;  // the face finish over faceBox (inside workBox), or no face
    Box faceBox;
    LightPool pool;
    const Plane* person;        // the person matte, or none
    const MatteFit* personFit;  // or the matte made row by row
    RoomLook look;
    const Kernel::RoomCurve* curve;  // for look.toneAndStrength
    float gain;                      // the exposure, on linear light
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

// Each row goes through in stretches, so the twenty or so planar rows of a stretch stay in the
// nearest cache from the first loop over them to the last. Stretches start at even columns, so
// the two columns of each half-size column sit in one stretch.
constexpr int stretchLength = 256;

// The planar rows of one stretch, and the two half-size luma rows of the picture row.
struct StretchRows {
    float *r, *g, *b;            // the picture, then after the face finish
    float *yPre, *yFine, *yMid;  // the luma before the face finish, and of the two blurs
    float *pool, *faceAmount;
    float *outR, *outG, *outB, *work;
    float *ones, *zeros;
    float *fitLuma, *fitRow;    // the source row's luma and the matte, for a matte made row by row
    float *halfFine, *halfMid;  // the half-size lumas at this row, before they are read across
    std::int32_t* indices;
};

// The stretch's rows, in buffers that stay with the thread: made afresh for every band, their
// allocation and zeroing would cost more than some of the loops over them. Every value is
// written before it is read, but for the ones and zeros, filled here.
__attribute__((always_inline)) inline StretchRows stretchRows(int halfWidth) {
    constexpr std::size_t n = stretchLength;
    thread_local std::vector<float> buf;
    thread_local std::vector<std::int32_t> indices;
    const std::size_t halves = 2 * static_cast<std::size_t>(halfWidth);
    if (buf.size() < n * 20 + halves) buf.resize(n * 20 + halves);
    if (indices.size() < 3 * n) indices.resize(3 * n);
    // The rows one after another in `buf`, in this order.
    float* next = buf.data();
    auto take = [&next](std::size_t length) {
        float* row = next;
        next += length;
        return row;
    };
    StretchRows s;
    s.r = take(n), s.g = take(n), s.b = take(n);
    s.yPre = take(n), s.yFine = take(n), s.yMid = take(n);
    s.pool = take(n), s.faceAmount = take(n), s.ones = take(n);
    s.outR = take(n), s.outG = take(n), s.outB = take(n), s.work = take(5 * n);
    s.zeros = take(n), s.fitLuma = take(n), s.fitRow = take(n);
    s.halfFine = take(halfWidth), s.halfMid = take(halfWidth);
    s.indices = indices.data();
    std::fill(s.ones, s.ones + n, 1.0f);
    std::fill(s.zeros, s.zeros + n, 0.0f);
    return s;
}

// A half-size luma plane read at full size: a picture row down once, then across a stretch.
struct HalfReader {
    const int* left;
    const int* right;
    const float* weight;
    int halfWidth, halfHeight;
    int lastPair;  // the last half-column whose two columns are read without the tables

    __attribute__((always_inline)) inline void down(const Plane& p, int y, float* half) const {
        const float fy = std::clamp(y * 0.5f - 0.25f, 0.0f, static_cast<float>(halfHeight - 1));
        const int a0 = static_cast<int>(fy), a1 = std::min(a0 + 1, halfHeight - 1);
        const float ty = fy - a0;
        const float* r0 = p.px(0, a0);
        const float* r1 = p.px(0, a1);
        for (int x = 0; x < halfWidth; ++x) half[x] = r0[x] + (r1[x] - r0[x]) * ty;
    }

    // Over the stretch [x0, x1) (out indexed from x0). Away from the edges the columns pair up:
    // column 2k lies three quarters of the way from half-column k − 1 to k, column 2k + 1 a
    // quarter of the way from k to k + 1 (the same sums as the tabled positions give, without
    // reading the tables).
    __attribute__((always_inline)) inline void across(const float* half, int x0, int x1, float* out) const {
        auto tabled = [&](int x) { out[x - x0] = half[left[x]] + (half[right[x]] - half[left[x]]) * weight[x]; };
        const int kA = std::max(1, x0 / 2), kB = std::min(lastPair, (x1 - 2) / 2);
        int x = x0;
        for (; x < std::min(2 * kA, x1); ++x) tabled(x);
        float* o = out - x0;
        for (int k = kA; k <= kB; ++k) {
            o[2 * k] = half[k - 1] + (half[k] - half[k - 1]) * 0.75f;
            o[2 * k + 1] = half[k] + (half[k + 1] - half[k]) * 0.25f;
        }
        for (x = std::max(x, 2 * kB + 2); x < x1; ++x) tabled(x);
    }
};

// The light pool's value over the stretch [x0, x1) of a row `ey2` (squared) from the pool's centre.
struct PoolReader {
    bool aroundFace;
    float centreX, inner, span;  // span: 1 over the distance from the inner circle to the outer
    double outer;

    __attribute__((always_inline)) inline void stretch(float ey2, int x0, int x1, float* pool) const {
        const int m = x1 - x0;
        if (!aroundFace) {
            std::fill(pool, pool + m, 0.8f);
            return;
        }
        // A stretch wholly inside the inner circle or beyond the outer one has the pool's end
        // value throughout, with no square root per pixel. The margins are far wider than the
        // rounding of the distances, so the values are the same as the loop's.
        const double ex0 = x0 - centreX, ex1 = x1 - 1 - centreX;
        const double nearX = ex0 > 0 ? ex0 : ex1 < 0 ? -ex1 : 0;
        const double farX = std::max(std::abs(ex0), std::abs(ex1));
        const double nearest = std::sqrt(nearX * nearX + ey2), farthest = std::sqrt(farX * farX + ey2);
        if (farthest < inner * (1 - 1e-4)) {
            std::fill(pool, pool + m, 0.45f + 0.55f * 0.0f);
        } else if (span > 0 && nearest > outer * (1 + 1e-4)) {
            std::fill(pool, pool + m, 0.45f + 0.55f * 1.0f);
        } else {
            for (int i = 0; i < m; ++i) {
                const float ex = (x0 + i) - centreX;
                const float t = std::clamp((std::sqrt(ex * ex + ey2) - inner) * span, 0.0f, 1.0f);
                pool[i] = 0.45f + 0.55f * t;
            }
        }
    }
};

// The base picture over the stretch [x0, x1) of row y inside the work box (exposed, warped near
// the face) in place of the exposed picture, and its luma.
__attribute__((always_inline)) inline void overlayBase(const Plane& base, const Box& work, int y, int x0, int x1,
                                                       const StretchRows& s) {
    for (int x = std::max(work.x0, x0); x < std::min(work.x1, x1); ++x) {
        const float* bp = base.px(x - work.x0, y - work.y0);
        s.r[x - x0] = bp[0], s.g[x - x0] = bp[1], s.b[x - x0] = bp[2];
        s.yPre[x - x0] = 0.2126f * bp[0] + 0.7152f * bp[1] + 0.0722f * bp[2];
    }
}

// The finished face's row (`face`, `amount`: from the face box's left edge) over the stretch
// [x0, x1), where the two meet; false where they do not.
__attribute__((always_inline)) inline bool overlayFace(const float* face, const float* amount, const Box& faceBox,
                                                       int x0, int x1, const StretchRows& s) {
    const int fx0 = std::max(faceBox.x0, x0), fx1 = std::min(faceBox.x1, x1);
    if (!face || fx1 <= fx0) return false;
    std::fill(s.faceAmount, s.faceAmount + (x1 - x0), 0.0f);
    for (int x = fx0; x < fx1; ++x) {
        const float* v = face + 3 * (x - faceBox.x0);
        s.r[x - x0] = v[0], s.g[x - x0] = v[1], s.b[x - x0] = v[2];
        s.faceAmount[x - x0] = amount[x - faceBox.x0];
    }
    return true;
}

// The room finish, the warmth and the 8-bit levels of rows [y0, y1).
TAVO_PIXEL_LOOP void roomRows(const RoomRows& c, int y0, int y1) {
    // Locals, not the captured references: stores through the row pointers could otherwise
    // change them as far as the compiler knows, and it would not vectorise the loops.
    const int w = c.pic.width, height = c.pic.height;
    const Box work = c.workBox, faceBox = c.faceBox;
    const MatteFit* fit = c.personFit;
    const float gain = c.gain, vibrance = c.look.vibrance;
    const WhiteShift white = c.look.white;
    const std::uint32_t* levels = levelsByValue();
    const StretchRows s = stretchRows(c.halfWidth);
    const HalfReader half{c.halfColumns->left.data(),
                          c.halfColumns->right.data(),
                          c.halfColumns->weight.data(),
                          c.halfWidth,
                          c.halfHeight,
                          std::min((w - 2) / 2, c.halfWidth - 2)};
    const PoolReader pool{c.pool.aroundFace, static_cast<float>(c.pool.centre.x - 0.5),
                          static_cast<float>(c.pool.inner), static_cast<float>(1 / (c.pool.outer - c.pool.inner)),
                          c.pool.outer};
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* src = c.pic.row(y);
        std::uint8_t* dst = c.out + c.outStride * y;
        const bool inWork = y >= work.y0 && y < work.y1;
        const bool faceRowHere = c.finishedFace && y >= faceBox.y0 && y < faceBox.y1;
        const float* faceRow = faceRowHere ? c.finishedFace->px(0, y - faceBox.y0) : nullptr;
        const float* amountRow = faceRowHere ? c.faceAmount->px(0, y - faceBox.y0) : nullptr;
        const float* personRow = c.person ? c.person->px(0, y) : nullptr;
        const float ey = static_cast<float>(height - y - 0.5 - c.pool.centre.y), ey2 = ey * ey;
        half.down(*c.fineLumas, y, s.halfFine);
        half.down(*c.midLumas, y, s.halfMid);
        for (int x0 = 0; x0 < w; x0 += stretchLength) {
            const int x1 = std::min(x0 + stretchLength, w), m = x1 - x0;
            // The picture before the face finish (exposed, warped near the face), and after it; the
            // unexposed luma on the way, for a matte made row by row (the sums lumasOfBGRA makes).
            linearOfBGRA(m, src + 4 * x0, s.r, s.g, s.b);
            exposeRow(m, gain, s.fitLuma, s.yPre, s.r, s.g, s.b);
            if (inWork) overlayBase(*c.base, work, y, x0, x1, s);
            // The picture after the face finish (the luma before it is kept in yPre).
            const bool faceHere = overlayFace(faceRow, amountRow, faceBox, x0, x1, s);
            half.across(s.halfFine, x0, x1, s.yFine);
            half.across(s.halfMid, x0, x1, s.yMid);
            pool.stretch(ey2, x0, x1, s.pool);
            const float* person = personRow ? personRow + x0 : s.ones;
            if (fit) {
                fit->row(y, x0, x1, s.fitLuma, s.fitRow);
                person = s.fitRow;
            }
            Kernel::finishRoomRow(m, s.r, s.g, s.b, s.yPre, s.yFine, s.yMid, person, s.pool,
                                  faceHere ? s.faceAmount : s.zeros, c.look.roomAndDetail, c.look.toneAndStrength,
                                  *c.curve, s.outR, s.outG, s.outB, s.work, s.indices);
            // Temperature, vibrance and the 8-bit levels.
            levelRow(m, s.outR, s.outG, s.outB, white, vibrance, levels, s.indices, src + 4 * x0, dst + 4 * x0);
        }
    }
}

}  // namespace

// The room finish, the warmth and the 8-bit levels of the whole picture into the out rows, over
// the base picture inside the work box and the finished face inside the face box (when
// `faceFinished`). The pool of light behind the head is centred a little above the nose of
// `face`, if there is one.
void finishRoom(const ImageView& pic, const FinishFrame& frame, const MatteFit* personFit, const FinishLook& look,
                const FaceShape* face, double faceWidth, double s, double ev, float gain, const Box& workBox,
                const Box& faceBox, bool faceFinished, const Plane& fineLumas, FrameBuffers& buffers,
                std::uint8_t* outRows, std::ptrdiff_t outStride) {
    const int width = pic.width, height = pic.height;
    const int halfWidth = (width + 1) / 2, halfHeight = (height + 1) / 2;
    LightPool pool;
    pool.aroundFace = face != nullptr;
    if (face) pool.centre = face->along(face->noseCentre(), 0.25, 0);
    pool.inner = 0.6 * faceWidth, pool.outer = 2.6 * faceWidth;

    const bool matte = frame.person != nullptr || personFit != nullptr;
    const RoomLook room = roomLook(look, s, ev, matte);
    const HalfColumns columns = halfColumns(width, halfWidth);
    const Kernel::RoomCurve curve(room.toneAndStrength.x);

    const RoomRows rows{pic,
                        outRows,
                        outStride,
                        halfWidth,
                        halfHeight,
                        &columns,
                        &fineLumas,
                        &buffers.midLumas,
                        &buffers.base,
                        workBox,
                        faceFinished ? &buffers.face : nullptr,
                        &buffers.faceAmount,
                        faceBox,
                        pool,
                        frame.person,
                        personFit,
                        room,
                        &curve,
                        gain};
    parallelRows(height, [&](int y0, int y1) { roomRows(rows, y0, y1); });
}

}  // namespace tavo::Promo::Finishing
