#pragma once
// The finish's per-pixel work as CPU loops over rows, spread over the machine's threads: the
// mask shaper, the edge-keeping blur, the face-slimming warp and the two colour finishes of the
// face and of the room. Colours are linear-light floats; steps that need perceptual values go
// through a 2.2 gamma. Pictures here have rows top first; positions handed to the warp are in
// the same row-down pixel coordinates.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

// The pixel loops are made three times, for processors with AVX-512 (and FMA), for those with
// AVX2 and for any other, and the widest the processor runs is picked when the program starts.
// Results may differ in the last bits between the versions, never between runs on one machine.
#define TAVO_PIXEL_LOOP __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))

namespace tavo::Promo {

// Runs body(y0, y1) over [0, rows) in bands on up to `threads` threads (0: the machine's).
void parallelRows(int rows, const std::function<void(int, int)>& body, int threads = 0);
// One band of a pass over rows, its loops compiled (inlined whole) for each of the pixel loops'
// processors.
template <class Body>
TAVO_PIXEL_LOOP __attribute__((flatten)) void pixelBand(const Body& body, int y0, int y1) {
    body(y0, y1);
}
// parallelRows for a body of pixel loops: each band runs on the widest lanes the processor has.
template <class Body>
void parallelPixelRows(int rows, const Body& body) {
    parallelRows(rows, [&](int y0, int y1) { pixelBand(body, y0, y1); });
}
// The thread count parallelRows uses by default (at least 1).
int finishThreads();
void setFinishThreads(int threads);

// A float picture: `channels` interleaved values per pixel, rows top first, no gap.
struct Plane {
    int width = 0, height = 0, channels = 1;
    std::vector<float> v;
    Plane() = default;
    Plane(int w, int h, int c) : width(w), height(h), channels(c), v(static_cast<std::size_t>(w) * h * c) {}
    void resize(int w, int h, int c) {
        width = w;
        height = h;
        channels = c;
        v.resize(static_cast<std::size_t>(w) * h * c);
    }
    float* px(int x, int y) { return v.data() + (static_cast<std::size_t>(y) * width + x) * channels; }
    const float* px(int x, int y) const { return v.data() + (static_cast<std::size_t>(y) * width + x) * channels; }
    // Bilinear sample at a position in pixel-edge coordinates (centres at +0.5), edges clamped.
    void sample(float x, float y, float* out) const {
        const float fx = std::clamp(x - 0.5f, 0.0f, static_cast<float>(width - 1));
        const float fy = std::clamp(y - 0.5f, 0.0f, static_cast<float>(height - 1));
        const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
        const int x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
        const float tx = fx - x0, ty = fy - y0;
        const float* a = px(x0, y0);
        const float* b = px(x1, y0);
        const float* c = px(x0, y1);
        const float* d = px(x1, y1);
        for (int k = 0; k < channels; ++k) {
            const float top = a[k] + (b[k] - a[k]) * tx;
            const float bottom = c[k] + (d[k] - c[k]) * tx;
            out[k] = top + (bottom - top) * ty;
        }
    }
};

// Gaussian-like blur (three box passes of matching variance) of every channel, edges clamped.
void blur(Plane& p, double sigma);
// The same from `in` into `out` (another plane).
void blur(const Plane& in, Plane& out, double sigma);
// Whether blur changes anything at that sigma (a narrower one leaves the picture as it is).
bool blurs(double sigma);

// The tables behind the colour conversions. They are filled while the program starts (before
// main), so the hot loops read them without a first-use check.
struct ColourTables {
    float linear[256];         // linear-light value of each 8-bit sRGB level
    float lumaOf[3][256];      // linear value times the luma weight of red, green and blue
    std::uint8_t level[4097];  // 8-bit level of a linear value, indexed by √linear × 4096
    // 8-bit level of a linear value indexed by the value itself × levelSteps, so loops over many
    // pixels need no square root; the steps are fine enough for the steep dark end.
    static constexpr int levelSteps = 4096;
    std::uint32_t levelByValue[levelSteps + 1];  // words, for loops that read them as gathers
    static constexpr int gammaSize = 4096;
    float g[gammaSize + 2];  // y^(1/2.2) over √y in steps of 2 / gammaSize
    float l[gammaSize + 2];  // g^2.2 over g in steps of 2 / gammaSize
    ColourTables();
};
extern const ColourTables colourTables;

// Linear-light value of an 8-bit sRGB level, and back (rounded, clamped).
const float* linearTable();            // 256 entries
const std::uint8_t* levelTable();      // 4097 entries, indexed by √linear × 4096
const std::uint32_t* levelsByValue();  // ColourTables::levelSteps + 1 entries
inline float toLinear(std::uint8_t level) { return colourTables.linear[level]; }
inline std::uint8_t toLevel(float linear) {
    if (!(linear > 0)) return 0;
    if (linear >= 1) return 255;
    return colourTables.level[static_cast<int>(std::sqrt(linear) * 4096.0f + 0.5f)];
}
// Linear luma of an 8-bit BGRA pixel.
inline float lumaOfBGRA(const std::uint8_t* px) {
    return colourTables.lumaOf[0][px[2]] + colourTables.lumaOf[1][px[1]] + colourTables.lumaOf[2][px[0]];
}
// The same for n pixels of a row of BGRA bytes (the levels looked up many at a time, then the
// sums lumasOfLinear makes; they may differ from lumaOfBGRA's in the last bit).
void lumasOfBGRA(int n, const std::uint8_t* row, float* out);
// The linear-light levels of a row of BGRA pixels into three rows of floats.
void linearOfBGRA(int n, const std::uint8_t* row, float* r, float* g, float* b);
// The linear luma of n linear-light colours given as three rows.
void lumasOfLinear(int n, const float* r, const float* g, const float* b, float* out);

namespace Kernel {

inline float luma(const float* c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }
// The 2.2 gamma both ways, from tables with linear interpolation: toG is tabled over √y (where
// it is nearly straight), toL over g; beyond the tables the exact power is used.
inline float toG(float y) {
    if (!(y > 0)) return 0;
    if (y >= 4.0f) return std::pow(y, 1 / 2.2f);
    const float q = std::sqrt(y) * (ColourTables::gammaSize / 2.0f);
    const int i = static_cast<int>(q);
    const float t = q - i;
    const float* g = colourTables.g;
    return g[i] + (g[i + 1] - g[i]) * t;
}
inline float toL(float v) {
    if (!(v > 0)) return 0;
    if (v >= 2.0f) return std::pow(v, 2.2f);
    const float q = v * (ColourTables::gammaSize / 2.0f);
    const int i = static_cast<int>(q);
    const float t = q - i;
    const float* l = colourTables.l;
    return l[i] + (l[i + 1] - l[i]) * t;
}
inline float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}
inline float detail(float y, float yb, float k) {
    return std::clamp(std::max(y + (y - yb) * k, 0.0f) / std::max(y, 0.0005f), 0.6f, 1.8f);
}
// 2^x for −1 ≤ x ≤ 1 as a polynomial (relative error below 2e-7), so loops over pixels can be
// vectorised.
inline float exp2Near(float x) {
    const float h = x * 0.5f;  // 2^x = (2^(x/2))², with |x/2| ≤ 0.5
    const float t = h * 0.69314718f;
    const float e = 1 + t * (1 + t * (0.5f + t * (1.0f / 6 + t * (1.0f / 24 + t * (1.0f / 120 + t * (1.0f / 720))))));
    return e * e;
}

// log2 of a positive normal float (absolute error below 1e-7), in plain arithmetic.
inline float log2Near(float y) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(y);
    float e = static_cast<float>(static_cast<int>(bits >> 23 & 255) - 127);
    float m = std::bit_cast<float>((bits & 0x7fffffu) | 0x3f800000u);  // 1 ≤ m < 2
    const bool high = m > 1.41421356f;  // to √½ ≤ m < √2, where the series below is short
    m = high ? m * 0.5f : m;
    e = high ? e + 1 : e;
    // log2 m = 2/ln 2 · (s + s³/3 + s⁵/5 + …) with s = (m − 1)/(m + 1), |s| ≤ 0.172.
    const float s = (m - 1) / (m + 1), s2 = s * s;
    return e + s * (2.88539008f + s2 * (0.961796694f + s2 * (0.577078016f + s2 * (0.412198583f + s2 * 0.320598898f))));
}
// 2^x for any x, flushed to 0 below 2^−126 and capped at 2^127.
inline float exp2Any(float x) {
    x = x > -126.0f ? x : -126.0f;
    x = x < 127.0f ? x : 127.0f;
    const int n = static_cast<int>(x);  // towards zero
    const int whole = n - (x < static_cast<float>(n) ? 1 : 0);
    const float scale = std::bit_cast<float>(static_cast<std::uint32_t>(whole + 127) << 23);
    return exp2Near(x - static_cast<float>(whole)) * scale;
}
// y^p for y > 0, and 0 for y ≤ 0.
inline float powNear(float y, float p) {
    // A product rather than a second select: with two the compiler gives up vectorising.
    return exp2Any(p * log2Near(std::max(y, 1e-30f))) * static_cast<float>(y > 1e-30f);
}

// Mask shaper: 0 below 0.45, 1 above 0.92, smooth between.
inline float inside(float m) { return smoothstep(0.45f, 0.92f, m); }

// Edge-keeping blur of `src` (RGB) on a 24-tap golden-angle spiral, written into `out` for the
// pixels of `src` in rows [y0, y1) and columns [x0, x1).
void bilateral(const Plane& src, Plane& out, int x0, int y0, int x1, int y1, float radius, float range);

// The warp's three pulls: for an output position p the source position is p − Σ d·exp(−|p − c|²·k).
struct Sculpt {
    float ax, ay, dax, day, bx, by, dbx, dby, cx, cy, dcx, dcy, r;
    void source(float px, float py, float& sx, float& sy) const;
};

struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};

// One pixel of the face finish. `a` is the picture, `base` the smoothed picture, `fine` and
// `mid` the two blurs (RGB), ms/mm/ml the three masks (RGB, 0…1), person the matte (0…1).
void finishFace(const float* a, const float* base, const float* fine, const float* mid, const float* ms,
                const float* mm, const float* ml, float person, const Vec4& p0, const Vec4& p1, const Vec4& p2,
                const Vec4& p3, float* out);

// The powers of two the face finish uses, which depend only on its vectors: made once per frame.
struct FaceGains {
    float under, sculpt, jaw;  // 2^p1.z − 1, 2^−p2.y − 1, 2^−p2.z − 1
    FaceGains(const Vec4& p1, const Vec4& p2)
        : under(std::exp2(p1.z) - 1), sculpt(std::exp2(-p2.y) - 1), jaw(std::exp2(-p2.z) - 1) {}
};

// The 2.2 gamma both ways from tables (TableGamma: exact to the table's steps, one pixel at a
// time) or from a logarithm and a power in plain arithmetic (NearGamma: relative error below
// 2e-6, so loops over many pixels can be vectorised).
struct TableGamma {
    static float g(float y) { return toG(y); }
    static float l(float v) { return toL(v); }
};
struct NearGamma {
    static float g(float y) { return powNear(y, 1 / 2.2f); }
    static float l(float v) { return powNear(v, 2.2f); }
};

// finishFace with its powers of two given and its gamma chosen.
template <class Gamma>
__attribute__((always_inline)) inline void finishFaceBody(const FaceGains& e, const float* a, const float* base,
                                                          const float* fine, const float* mid, const float* ms,
                                                          const float* mm, const float* ml, float P, const Vec4& p0,
                                                          const Vec4& p1, const Vec4& p2, const Vec4& p3, float* out) {
    const float fs = p0.z, level = p0.w;
    float c[3] = {a[0], a[1], a[2]};
    const float y0 = luma(c), yb = luma(base), yf = luma(fine), ym = luma(mid);

    // Skin key from the person's own tone on the mid blur.
    const float gr = Gamma::g(mid[0]), gg = Gamma::g(mid[1]), gb = Gamma::g(mid[2]);
    const float gy = 0.299f * gr + 0.587f * gg + 0.114f * gb;
    const float cb = (gb - gy) * 0.564f - p1.x, cr = (gr - gy) * 0.713f - p1.y;
    float key = 1 - smoothstep(2.0f, 3.5f, std::sqrt(cb * cb + cr * cr) / 0.03f);
    key *= smoothstep(0.35f * level, 0.6f * level, gy) * (1 - smoothstep(0.9f, 0.98f, gy));
    const float skin = mm[0] * key * P * (1 - 0.7f * mm[1]) * fs;

    // Evening: brightness loses the blotch band, colour moves towards the smoothed colour.
    const float ty = std::max(y0 - p0.x * (yf - yb), 0.0f);
    const float i0 = 1 / std::max(y0, 0.0005f), ib = 1 / std::max(yb, 0.0005f);
    for (int k = 0; k < 3; ++k) {
        const float tint = c[k] * i0 + (base[k] * ib - c[k] * i0) * p0.y;
        c[k] = c[k] + (tint * ty - c[k]) * skin;
    }
    // Under the eyes.
    const float under = 1 + e.under * (ms[2] * skin);
    // Shine.
    const float y1 = luma(c) * under;
    const float g1 = Gamma::g(y1);
    const float knee = 1.25f * level;
    const float gm = g1 > knee ? knee + (g1 - knee) * (1 - p1.w) : g1;
    const float shine = 1 + (Gamma::l(gm) / std::max(y1, 0.0005f) - 1) * skin;
    for (float& v : c) v *= under * shine;
    // Light.
    const float face = ml[0] * P * fs;
    const float y2 = luma(c);
    const float g2 = Gamma::g(y2);
    const float lifted = g2 + 2 * p2.x * g2 * (1 - g2);
    float gain = 1 + (Gamma::l(lifted) / std::max(y2, 0.0005f) - 1) * face;
    gain *= 1 + e.sculpt * (ml[1] * face * p3.x);
    gain *= 1 + e.jaw * (mm[2] * P * fs);
    // Grooming from the untouched picture's own detail.
    const float G = p2.w * fs;
    gain *= 1 + (detail(y0, yf, 0.5f) * detail(y0, ym, 0.2f) * 0.933f - 1) * (ms[0] * G);
    const float dark = 1 - smoothstep(0.6f * level, 0.85f * level, Gamma::g(y0));
    gain *= 1 + (detail(y0, yf, 0.45f) * 0.953f - 1) * (mm[1] * dark * G);
    gain *= 1 + (detail(y0, yf, 0.5f) * 1.05f - 1) * (ms[1] * G);
    for (int k = 0; k < 3; ++k) out[k] = c[k] * gain;
}

// finishFace with its powers of two given, for loops over many pixels.
inline void finishFaceWith(const FaceGains& e, const float* a, const float* base, const float* fine, const float* mid,
                           const float* ms, const float* mm, const float* ml, float P, const Vec4& p0, const Vec4& p1,
                           const Vec4& p2, const Vec4& p3, float* out) {
    finishFaceBody<TableGamma>(e, a, base, fine, mid, ms, mm, ml, P, p0, p1, p2, p3, out);
}

// The face finish over n pixels in planar arrays (the same computation as finishFace with the
// gamma of NearGamma, arranged so the compiler can vectorise it). `in` holds 19 planes `stride`
// floats apart: the picture (R, G, B), the smoothed picture (R, G, B), the fine blur's grey value
// (the kernel reads only the blur's luma), the mid blur (R, G, B), the small, medium and large
// masks (3, 3 and the first 2 channels) and the person matte. The results go to three planes of
// `out`, `stride` floats apart.
void finishFaceRow(int n, const FaceGains& e, const float* in, std::size_t stride, const Vec4& p0, const Vec4& p1,
                   const Vec4& p2, const Vec4& p3, float* out);

// One pixel of the room finish: x after the face finish, yPre the luma before it, yFine and yMid
// the lumas of the blurs, person the matte, pool the pool's value, face the face mask.
void finishRoom(const float* x, float yPre, float yFine, float yMid, float person, float pool, float face,
                const Vec4& q0, const Vec4& q1, float* out);

// The room finish's contrast curve for one strength q1.x, as the gain on a pixel of luma y
// (clamp(toL(o) / max(y, 0.0005), 0.5, 2) of finishRoom), tabled over √y.
struct RoomCurve {
    static constexpr int size = 4096;  // steps over √y from 0 to 2
    float q = -1;
    float k[size + 2];
    explicit RoomCurve(float contrast);
    static float exact(float y, float contrast);
};

// The room finish over a row of n pixels in planar arrays (the same computation as finishRoom,
// arranged so the compiler can vectorise it; the contrast curve comes from `curve`, made for
// q1.x). `work` holds 5n floats and `index` n ints of scratch. The results go to r, g, b.
void finishRoomRow(int n, const float* xr, const float* xg, const float* xb, const float* yPre, const float* yFine,
                   const float* yMid, const float* person, const float* pool, const float* face, const Vec4& q0,
                   const Vec4& q1, const RoomCurve& curve, float* r, float* g, float* b, float* work,
                   std::int32_t* index);

}  // namespace Kernel
}  // namespace tavo::Promo
