#include "platform/image/raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include <immintrin.h>
#include <opencv2/imgproc.hpp>

#include "platform/image/cv_bridge.h"

namespace tavo::raster {

namespace {

constexpr int kBits = 11;  // bilinear weights in 1/2048: position error far below one level
constexpr int kOne = 1 << kBits;

void requireSame(const ImageView& a, const Image& b, const char* who) {
    validate(a, who);
    if (b.empty() || a.width != b.width() || a.height != b.height() || a.format != b.format())
        throw ImageError(std::string(who) + ": pictures differ in size or format");
}

cv::Mat mat(Image& img) {
    return cv::Mat(img.height(), img.width(), img.format() == PixelFormat::bgra8 ? CV_8UC4 : CV_8UC1, img.data(),
                   static_cast<std::size_t>(img.stride()));
}

// One axis of a bilinear placement: for each destination index the first of the two source
// indices it reads (the second is always the next one) and their weights in 1/2048. A sample
// outside a transparent source weighs 0; a clamped one is folded onto the edge sample, so the
// second index may be one past the source's end with a weight of 0.
struct Taps {
    std::vector<int> i0;
    std::vector<std::int32_t> w;  // w0 in the low 16 bits, w1 in the high 16 bits
    int first = 0, last = 0;      // destination range where any weight is non-zero

    // Over the destination indices [from, to) of dstLen (all of them unless given).
    void build(int dstLen, int srcLen, double scale, double offset, Edge edge, int from = 0, int to = -1) {
        if (to < 0) to = dstLen;
        i0.resize(static_cast<std::size_t>(dstLen));
        w.resize(i0.size());
        first = dstLen;
        last = -1;
        for (int d = from; d < to; ++d) {
            const double s = (d + 0.5 - offset) / scale - 0.5;
            const double fl = std::floor(s);
            int a = static_cast<int>(std::clamp(fl, -2.0, static_cast<double>(srcLen) + 1));
            int f = static_cast<int>(std::lround((s - fl) * kOne));
            if (f == kOne) ++a, f = 0;
            const int b = a + 1;
            int wa = kOne - f, wb = f;
            if (edge == Edge::transparent) {
                if (a < 0 || a >= srcLen) wa = 0;
                if (b < 0 || b >= srcLen) wb = 0;
            }
            const int ia = std::clamp(a, 0, srcLen - 1), ib = std::clamp(b, 0, srcLen - 1);
            if (ib == ia) wa += wb, wb = 0;  // both read the same edge pixel
            const std::size_t k = static_cast<std::size_t>(d);
            i0[k] = ia;
            w[k] = wa | (wb << 16);
            if (wa + wb > 0) first = std::min(first, d), last = std::max(last, d);
        }
    }
    int w0(int d) const { return w[static_cast<std::size_t>(d)] & 0xffff; }
    int w1(int d) const { return w[static_cast<std::size_t>(d)] >> 16; }
};

struct Workspace {
    Taps xs, ys;
    std::vector<std::int32_t> column;
    std::vector<std::int16_t> column16;
};

Workspace& workspace() {
    thread_local Workspace w;  // grows to the largest frame once, then is reused
    return w;
}

// Source columns [c0, c1] that destination columns [x0, x1) read (one past c1 may be read, with
// a weight of 0, only when c1 is the source's last column).
std::pair<int, int> columnSpan(const Taps& xs, int x0, int x1, int srcWidth) {
    int c0 = xs.i0[static_cast<std::size_t>(x0)], c1 = c0;
    for (int x = x0; x < x1; ++x) {
        c0 = std::min(c0, xs.i0[static_cast<std::size_t>(x)]);
        c1 = std::max(c1, xs.i0[static_cast<std::size_t>(x)]);
    }
    return {c0, std::min(c1 + 1, srcWidth - 1)};
}

bool hasWideLanes() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The leading channels of a row blend (below), 32 at a time on 256-bit lanes: the same sums as
// the 128-bit loop, so the same values. Returns how many channels it did.
__attribute__((target("avx2"))) int blendRowsWide(const std::uint8_t* r0, const std::uint8_t* r1, std::int32_t weights,
                                                  int n, std::int16_t* column) {
    const __m256i w = _mm256_set1_epi32(weights), zero = _mm256_setzero_si256(), half = _mm256_set1_epi32(8);
    auto weigh = [&](__m256i a, __m256i b) __attribute__((target("avx2"))) {
        return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w), half), 4);
    };
    auto weighHigh = [&](__m256i a, __m256i b) __attribute__((target("avx2"))) {
        return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w), half), 4);
    };
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + i));
        const __m256i alo = _mm256_unpacklo_epi8(a, zero), ahi = _mm256_unpackhi_epi8(a, zero);
        const __m256i blo = _mm256_unpacklo_epi8(b, zero), bhi = _mm256_unpackhi_epi8(b, zero);
        // Each 128-bit half works on its own 16 channels: channels 0-7 | 16-23, then 8-15 | 24-31.
        const __m256i low = _mm256_packs_epi32(weigh(alo, blo), weighHigh(alo, blo));
        const __m256i high = _mm256_packs_epi32(weigh(ahi, bhi), weighHigh(ahi, bhi));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(column + i), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(column + i + 16), _mm256_permute2x128_si256(low, high, 0x31));
    }
    return i;
}

// The leading pixels of a row's horizontal pass (below), four at a time on 256-bit lanes, each
// pixel weighed and rounded as the 128-bit pass does it. `i0` and `w` are the row's first
// destination pixel's taps. Returns how many pixels it did.
__attribute__((target("avx2"))) int sampleRowWide(const std::int16_t* column, const int* i0, const std::int32_t* w,
                                                  int c0, int n, std::uint8_t* out) {
    const __m256i half = _mm256_set1_epi32(1 << 17);
    const __m256i first = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), second = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0);
    auto pixel = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + (i0[k] - c0) * 4)); };
    // Two pixels, one to each 128-bit half, with their weights likewise.
    auto sample = [&](__m256i v, __m256i weights) __attribute__((target("avx2"))) {
        const __m256i pairs = _mm256_unpacklo_epi16(v, _mm256_srli_si256(v, 8));
        return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs, weights), half), 18);
    };
    int x = 0;
    for (; x + 4 <= n; x += 4, i0 += 4, w += 4, out += 16) {
        const __m256i v01 = _mm256_inserti128_si256(_mm256_castsi128_si256(pixel(0)), pixel(1), 1);
        const __m256i v23 = _mm256_inserti128_si256(_mm256_castsi128_si256(pixel(2)), pixel(3), 1);
        const __m256i weights = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
        const __m256i s01 = sample(v01, _mm256_permutevar8x32_epi32(weights, first));
        const __m256i s23 = sample(v23, _mm256_permutevar8x32_epi32(weights, second));
        // Words: pixels 0, 2 | 1, 3; bytes likewise, each pixel one 32-bit lane, put in order.
        const __m256i words = _mm256_packs_epi32(s01, s23);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
    }
    return x;
}

// One row of a BGRA placement before the horizontal pass: the two source rows blended with the
// row's weights over the columns [c0, c1], in 1/128 of a level, plus one spare pixel. `wide`
// takes the 256-bit lanes where the processor has them (the same values).
void blendRowsBgra(const ImageView& src, const Taps& ys, int y, int c0, int c1, std::int16_t* column,
                   bool wide = hasWideLanes()) {
    const std::uint8_t* r0 = src.row(ys.i0[static_cast<std::size_t>(y)]) + static_cast<std::ptrdiff_t>(c0) * 4;
    const int next = std::min(ys.i0[static_cast<std::size_t>(y)] + 1, src.height - 1);
    const std::uint8_t* r1 = src.row(next) + static_cast<std::ptrdiff_t>(c0) * 4;
    const std::int32_t wy0 = ys.w0(y), wy1 = ys.w1(y);
    const int n = (c1 - c0 + 1) * 4;
    // Sixteen channels at a time: each value of the two rows paired and weighed in one multiply.
    const __m128i weights = _mm_set1_epi32(wy0 | (wy1 << 16)), zero = _mm_setzero_si128(), half = _mm_set1_epi32(8);
    auto weigh = [&](__m128i a, __m128i b) {
        return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights), half), 4);
    };
    auto weighHigh = [&](__m128i a, __m128i b) {
        return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), weights), half), 4);
    };
    int i = wide ? blendRowsWide(r0, r1, wy0 | (wy1 << 16), n, column) : 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + i));
        const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
        const __m128i blo = _mm_unpacklo_epi8(b, zero), bhi = _mm_unpackhi_epi8(b, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(column + i), _mm_packs_epi32(weigh(alo, blo), weighHigh(alo, blo)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(column + i + 8),
                         _mm_packs_epi32(weigh(ahi, bhi), weighHigh(ahi, bhi)));
    }
    for (; i < n; ++i) column[i] = static_cast<std::int16_t>((r0[i] * wy0 + r1[i] * wy1 + 8) >> 4);
    for (i = n; i < n + 4; ++i) column[i] = column[i - 4];
}

// The horizontal pass of one BGRA pixel: its two column pixels weighed, in 2^-18 of a level.
inline __m128i sampleBgra(const std::int16_t* column, int offset, std::int32_t weights) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + offset * 4));
    const __m128i pairs = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));  // a0 b0 a1 b1 a2 b2 a3 b3
    return _mm_madd_epi16(pairs, _mm_set1_epi32(weights));
}

// Rows [y0, y1), columns [x0, x1) of a placed BGRA picture. Every sample is rounded once from
// exact integer sums, so the result depends on nothing but the placement.
void resampleBgra(const ImageView& src, Image& dst, const Taps& xs, const Taps& ys, Workspace& ws, int x0, int x1,
                  int y0, int y1, bool wide) {
    const auto [c0, c1] = columnSpan(xs, x0, x1, src.width);
    ws.column16.resize(static_cast<std::size_t>(c1 - c0 + 2) * 4 + 8);
    std::int16_t* column = ws.column16.data();
    const __m128i half = _mm_set1_epi32(1 << 17);
    for (int y = y0; y < y1; ++y) {
        blendRowsBgra(src, ys, y, c0, c1, column, wide);
        std::uint8_t* out = dst.row(y) + static_cast<std::ptrdiff_t>(x0) * 4;
        int x = x0;
        if (wide) {
            const int done = sampleRowWide(column, xs.i0.data() + x0, xs.w.data() + x0, c0, x1 - x0, out);
            x += done;
            out += static_cast<std::ptrdiff_t>(done) * 4;
        }
        for (; x < x1; ++x, out += 4) {
            const std::size_t kx = static_cast<std::size_t>(x);
            const __m128i v = _mm_srai_epi32(_mm_add_epi32(sampleBgra(column, xs.i0[kx] - c0, xs.w[kx]), half), 18);
            const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
            const std::int32_t bytes = _mm_cvtsi128_si32(packed);
            std::memcpy(out, &bytes, 4);
        }
    }
}

void resampleGray(const ImageView& src, Image& dst, const Taps& xs, const Taps& ys, Workspace& ws, int x0, int x1,
                  int y0, int y1) {
    const auto [c0, c1] = columnSpan(xs, x0, x1, src.width);
    ws.column.resize(static_cast<std::size_t>(c1 - c0 + 2));
    std::int32_t* column = ws.column.data();
    const int n = c1 - c0 + 1;
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* r0 = src.row(ys.i0[static_cast<std::size_t>(y)]) + c0;
        const std::uint8_t* r1 = src.row(std::min(ys.i0[static_cast<std::size_t>(y)] + 1, src.height - 1)) + c0;
        const std::int32_t wy0 = ys.w0(y), wy1 = ys.w1(y);
        for (int i = 0; i < n; ++i) column[i] = r0[i] * wy0 + r1[i] * wy1;
        column[n] = column[n - 1];
        std::uint8_t* out = dst.row(y);
        for (int x = x0; x < x1; ++x) {
            const std::int32_t* c = column + (xs.i0[static_cast<std::size_t>(x)] - c0);
            out[x] = static_cast<std::uint8_t>((c[0] * xs.w0(x) + c[1] * xs.w1(x) + (1 << 21)) >> 22);
        }
    }
}

// Premultiplied source-over of one pixel, the source already scaled.
inline void blendPixel(std::uint8_t* d, const std::uint32_t s[4]) {
    const std::uint32_t inv = 255 - s[3];
    for (int c = 0; c < 4; ++c)
        d[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, s[c] + (d[c] * inv + 127) / 255));
}

// One premultiplied BGRA pixel over another: a clear one leaves it, an opaque one replaces it.
inline void layOver(std::uint8_t* d, const std::uint8_t* s) {
    if (s[3] == 0) return;
    if (s[3] == 255) {
        std::memcpy(d, s, 4);
        return;
    }
    const std::uint32_t px[4] = {s[0], s[1], s[2], s[3]};
    blendPixel(d, px);
}

std::array<float, 256> decodeTable() {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<float>(srgbToLinear(i / 255.0));
    return t;
}

constexpr int kEncodeSize = 16384;

const std::vector<std::uint8_t>& encodeTable() {
    static const std::vector<std::uint8_t> t = [] {
        std::vector<std::uint8_t> v(kEncodeSize + 1);
        for (int i = 0; i <= kEncodeSize; ++i)
            v[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(std::lround(255 * linearToSrgb(double(i) / kEncodeSize)));
        return v;
    }();
    return t;
}

}  // namespace

double srgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

double linearToSrgb(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

Box Box::placed(const Placement& p) const {
    if (empty()) return {};
    return {static_cast<int>(std::floor(x0 * p.scale + p.dx)) - 1,
            static_cast<int>(std::floor(y0 * p.scale + p.dy)) - 1, static_cast<int>(std::ceil(x1 * p.scale + p.dx)) + 1,
            static_cast<int>(std::ceil(y1 * p.scale + p.dy)) + 1};
}

void resample(const ImageView& src, Image& dst, const Placement& p, Edge edge, const Box* only, Lanes lanes) {
    validate(src, "resample");
    if (dst.empty() || src.format != dst.format()) throw ImageError("resample: pictures differ in format");
    if (!(p.scale > 0) || !std::isfinite(p.scale) || !std::isfinite(p.dx) || !std::isfinite(p.dy))
        throw ImageError("resample: unusable placement");
    if (!only && p.isIdentity() && src.width == dst.width() && src.height == dst.height()) {
        copy(src, dst);
        return;
    }
    Workspace& ws = workspace();
    ws.xs.build(dst.width(), src.width, p.scale, p.dx, edge);
    ws.ys.build(dst.height(), src.height, p.scale, p.dy, edge);
    int x0 = ws.xs.first, x1 = ws.xs.last + 1, y0 = ws.ys.first, y1 = ws.ys.last + 1;
    if (only) {
        x0 = std::max(x0, only->x0), x1 = std::min(x1, only->x1);
        y0 = std::max(y0, only->y0), y1 = std::min(y1, only->y1);
    }
    if (x1 <= x0 || y1 <= y0) {
        std::memset(dst.data(), 0, static_cast<std::size_t>(dst.stride()) * dst.height());
        return;
    }
    // Only what the source does not reach is cleared (nothing, with clamped edges).
    const std::size_t bpp = static_cast<std::size_t>(bytesPerPixel(dst.format()));
    for (int y = 0; y < dst.height(); ++y) {
        std::uint8_t* row = dst.row(y);
        if (y < y0 || y >= y1) {
            std::memset(row, 0, bpp * static_cast<std::size_t>(dst.width()));
            continue;
        }
        std::memset(row, 0, bpp * static_cast<std::size_t>(x0));
        std::memset(row + bpp * static_cast<std::size_t>(x1), 0, bpp * static_cast<std::size_t>(dst.width() - x1));
    }
    if (src.format == PixelFormat::bgra8)
        resampleBgra(src, dst, ws.xs, ws.ys, ws, x0, x1, y0, y1, lanes != Lanes::plain && hasWideLanes());
    else
        resampleGray(src, dst, ws.xs, ws.ys, ws, x0, x1, y0, y1);
}

void copy(const ImageView& src, Image& dst) {
    requireSame(src, dst, "copy");
    const std::size_t bytes = static_cast<std::size_t>(src.width) * bytesPerPixel(src.format);
    for (int y = 0; y < src.height; ++y) std::memcpy(dst.row(y), src.row(y), bytes);
}

namespace {

// The box clipped to a picture of w × h (the whole picture without a box).
Box within(const Box* only, int w, int h) {
    if (!only) return {0, 0, w, h};
    return {std::max(0, only->x0), std::max(0, only->y0), std::min(w, only->x1), std::min(h, only->y1)};
}

}  // namespace

void keepWhereMask(Image& bgra, const ImageView& mask, const Box* only) {
    validate(mask, "mask");
    if (bgra.format() != PixelFormat::bgra8 || mask.format != PixelFormat::gray8 || mask.width != bgra.width() ||
        mask.height != bgra.height())
        throw ImageError("mask: pictures differ in size or format");
    const Box b = within(only, bgra.width(), bgra.height());
    for (int y = b.y0; y < b.y1; ++y) {
        std::uint8_t* p = bgra.row(y) + 4 * b.x0;
        const std::uint8_t* m = mask.row(y);
        for (int x = b.x0; x < b.x1; ++x, p += 4) {
            const std::uint32_t k = m[x];
            for (int c = 0; c < 4; ++c) p[c] = static_cast<std::uint8_t>((p[c] * k + 127) / 255);
        }
    }
}

void darken(Image& bgra, const ImageView& alpha, double strength, const Box* only) {
    validate(alpha, "darken");
    if (bgra.format() != PixelFormat::bgra8 || alpha.format != PixelFormat::gray8 || alpha.width != bgra.width() ||
        alpha.height != bgra.height())
        throw ImageError("darken: pictures differ in size or format");
    // keep = 1 − strength × a / 255, in 1/65536.
    std::array<std::uint32_t, 256> keep{};
    const double k = std::clamp(strength, 0.0, 1.0);
    for (int i = 0; i < 256; ++i)
        keep[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(std::lround((1 - k * i / 255.0) * 65536));
    const Box b = within(only, bgra.width(), bgra.height());
    for (int y = b.y0; y < b.y1; ++y) {
        std::uint8_t* p = bgra.row(y) + 4 * b.x0;
        const std::uint8_t* a = alpha.row(y);
        for (int x = b.x0; x < b.x1; ++x, p += 4) {
            if (a[x] == 0) continue;
            const std::uint32_t f = keep[a[x]];
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * f + 32768) >> 16);
        }
    }
}

void over(Image& dst, const ImageView& src, const Box* only) {
    requireSame(src, dst, "over");
    const Box b = within(only, dst.width(), dst.height());
    for (int y = b.y0; y < b.y1; ++y) {
        std::uint8_t* d = dst.row(y) + 4 * b.x0;
        const std::uint8_t* s = src.row(y) + 4 * b.x0;
        for (int x = b.x0; x < b.x1; ++x, d += 4, s += 4) layOver(d, s);
    }
}

void overResampled(Image& dst, const ImageView& src, const Placement& p, Edge edge, const Box& only) {
    validate(src, "resample");
    if (dst.format() != PixelFormat::bgra8 || src.format != PixelFormat::bgra8)
        throw ImageError("overlay: expected BGRA pictures");
    if (!(p.scale > 0) || !std::isfinite(p.scale) || !std::isfinite(p.dx) || !std::isfinite(p.dy))
        throw ImageError("resample: unusable placement");
    Workspace& ws = workspace();
    ws.xs.build(dst.width(), src.width, p.scale, p.dx, edge);
    ws.ys.build(dst.height(), src.height, p.scale, p.dy, edge);
    const int x0 = std::max(ws.xs.first, only.x0), x1 = std::min(ws.xs.last + 1, only.x1);
    const int y0 = std::max(ws.ys.first, only.y0), y1 = std::min(ws.ys.last + 1, only.y1);
    if (x1 <= x0 || y1 <= y0) return;
    // Each pixel sampled as resample() samples it, then laid over as over() lays it.
    const auto [c0, c1] = columnSpan(ws.xs, x0, x1, src.width);
    ws.column16.resize(static_cast<std::size_t>(c1 - c0 + 2) * 4 + 8);
    std::int16_t* column = ws.column16.data();
    const __m128i half = _mm_set1_epi32(1 << 17);
    for (int y = y0; y < y1; ++y) {
        blendRowsBgra(src, ws.ys, y, c0, c1, column);
        std::uint8_t* d = dst.row(y) + static_cast<std::ptrdiff_t>(x0) * 4;
        for (int x = x0; x < x1; ++x, d += 4) {
            const std::size_t kx = static_cast<std::size_t>(x);
            const __m128i v =
                _mm_srai_epi32(_mm_add_epi32(sampleBgra(column, ws.xs.i0[kx] - c0, ws.xs.w[kx]), half), 18);
            const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
            const std::int32_t bytes = _mm_cvtsi128_si32(packed);
            std::uint8_t s[4];
            std::memcpy(s, &bytes, 4);
            layOver(d, s);
        }
    }
}

void overPlaced(Image& dst, const ImageView& sprite, const Placement& p, double opacity, const Box* only) {
    validate(sprite, "overlay");
    if (dst.format() != PixelFormat::bgra8 || sprite.format != PixelFormat::bgra8)
        throw ImageError("overlay: expected BGRA pictures");
    if (!(opacity > 0) || !(p.scale > 0) || !std::isfinite(p.scale) || !std::isfinite(p.dx) || !std::isfinite(p.dy))
        return;
    // The box of destination pixels the placed sprite can reach, in doubles until clipped so that
    // a placement far off the picture cannot overflow.
    const Box clip = within(only, dst.width(), dst.height());
    const auto edge = [](double v, int lo, int hi) { return static_cast<int>(std::clamp(v, double(lo), double(hi))); };
    const int bx0 = edge(std::floor(p.dx) - 1, clip.x0, clip.x1);
    const int by0 = edge(std::floor(p.dy) - 1, clip.y0, clip.y1);
    const int bx1 = edge(std::ceil(p.dx + sprite.width * p.scale) + 1, clip.x0, clip.x1);
    const int by1 = edge(std::ceil(p.dy + sprite.height * p.scale) + 1, clip.y0, clip.y1);
    if (bx0 >= bx1 || by0 >= by1) return;
    Workspace& ws = workspace();
    ws.xs.build(dst.width(), sprite.width, p.scale, p.dx, Edge::transparent, bx0, bx1);
    ws.ys.build(dst.height(), sprite.height, p.scale, p.dy, Edge::transparent, by0, by1);
    const int x0 = std::max(bx0, ws.xs.first), x1 = std::min(bx1, ws.xs.last + 1);
    const int y0 = std::max(by0, ws.ys.first), y1 = std::min(by1, ws.ys.last + 1);
    if (x0 >= x1 || y0 >= y1) return;
    const auto [c0, c1] = columnSpan(ws.xs, x0, x1, sprite.width);
    ws.column16.resize(static_cast<std::size_t>(c1 - c0 + 2) * 4 + 8);
    std::int16_t* column = ws.column16.data();
    // Samples in 1/256 of a level (65280 is opaque), scaled by the opacity and laid over the
    // destination in single precision, four channels at once; rounded once at the end.
    const __m128i half = _mm_set1_epi32(1 << 9), zero = _mm_setzero_si128();
    const __m128 strength = _mm_set1_ps(static_cast<float>(std::min(opacity, 1.0))), opaque = _mm_set1_ps(65280.0f);
    const __m128 perLevel = _mm_set1_ps(1.0f / 255.0f), toLevels = _mm_set1_ps(1.0f / 256.0f),
                 rounding = _mm_set1_ps(0.5f);
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* r0 = sprite.row(ws.ys.i0[static_cast<std::size_t>(y)]);
        const std::uint8_t* r1 = sprite.row(std::min(ws.ys.i0[static_cast<std::size_t>(y)] + 1, sprite.height - 1));
        blendRowsBgra(sprite, ws.ys, y, c0, c1, column);
        std::uint8_t* d = dst.row(y) + static_cast<std::ptrdiff_t>(x0) * 4;
        for (int x = x0; x < x1; ++x, d += 4) {
            const std::size_t kx = static_cast<std::size_t>(x);
            const int i = ws.xs.i0[kx];
            const int j = std::min(i + 1, sprite.width - 1);
            if ((r0[4 * i + 3] | r0[4 * j + 3] | r1[4 * i + 3] | r1[4 * j + 3]) == 0) continue;
            const __m128i v = _mm_srai_epi32(_mm_add_epi32(sampleBgra(column, i - c0, ws.xs.w[kx]), half), 10);
            const __m128 src = _mm_mul_ps(_mm_cvtepi32_ps(v), strength);
            const __m128 keep =
                _mm_mul_ps(_mm_sub_ps(opaque, _mm_shuffle_ps(src, src, _MM_SHUFFLE(3, 3, 3, 3))), perLevel);
            std::int32_t bytes = 0;
            std::memcpy(&bytes, d, 4);
            const __m128i under = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
            const __m128 sum =
                _mm_add_ps(_mm_mul_ps(_mm_add_ps(src, _mm_mul_ps(_mm_cvtepi32_ps(under), keep)), toLevels), rounding);
            const __m128i out = _mm_cvttps_epi32(sum);
            bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(out, out), out));
            std::memcpy(d, &bytes, 4);
        }
    }
}

void gaussianBlur(Image& img, double sigma, Edge edge) {
    if (img.empty() || !(sigma > 0)) return;
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    const cv::Size kernel(2 * radius + 1, 2 * radius + 1);
    const int border = edge == Edge::clamp ? cv::BORDER_REPLICATE : cv::BORDER_CONSTANT;
    // OpenCV blurs a picture in place by first copying all of it: a frame's worth of memory more
    // on every drawing thread. A tall picture is blurred in bands of rows instead, each read with
    // the rows its blur reaches: every pixel still comes from the same neighbourhood by the same
    // integer sums, so the result is the same, and only a band is held twice.
    const int band = std::max(128, 4 * radius);
    const int h = img.height();
    if (h < 2 * band) {
        cv::Mat m = mat(img);
        cv::GaussianBlur(m, m, kernel, sigma, sigma, border);
        return;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(img.width()) * bytesPerPixel(img.format());
    const int type = img.format() == PixelFormat::bgra8 ? CV_8UC4 : CV_8UC1;
    // Rows [from, to) of the picture as they were before the blur; the rows above the band come
    // from the previous band's reading, as the picture holds them blurred already.
    cv::Mat in(band + 2 * radius, img.width(), type), out(in.size(), type);
    int from = 0, to = 0;
    for (int y0 = 0; y0 < h;) {
        const int y1 = std::min(h, y0 + band);
        const int first = std::max(0, y0 - radius), last = std::min(h, y1 + radius);
        if (first > from) {  // keep the rows still needed, in order, at the top
            std::memmove(in.ptr(0), in.ptr(first - from), rowBytes * static_cast<std::size_t>(to - first));
            from = first;
        }
        for (int y = to; y < last; ++y) std::memcpy(in.ptr(y - from), img.row(y), rowBytes);
        to = last;
        const cv::Mat src(last - from, img.width(), type, in.data, in.step), dst(src.size(), type, out.data, out.step);
        cv::GaussianBlur(src, dst, kernel, sigma, sigma, border);
        for (int y = y0; y < y1; ++y) std::memcpy(img.row(y), dst.ptr(y - from), rowBytes);
        y0 = y1;
    }
}

void gaussianBlurWide(Image& img, double sigma, Edge edge) {
    if (img.empty() || !(sigma > 0)) return;
    constexpr double kReduction = 2;
    // Spread added by averaging 2 × 2 blocks and by the bilinear enlargement, per axis.
    const double added = (kReduction * kReduction - 1) / 12 + kReduction * kReduction / 6;
    if (sigma < 4.5 || img.format() != PixelFormat::bgra8 || img.width() < 8 || img.height() < 8 || img.width() % 2 ||
        img.height() % 2) {
        gaussianBlur(img, sigma, edge);
        return;
    }
    // The half-size picture gets a margin as wide as its blur reaches, holding what lies outside
    // the full picture seen at half size: its edge rows and columns averaged along the edge only
    // (clamped), or nothing. Blurring the margin with the picture keeps the edges as the
    // full-size blur has them.
    const int w = img.width() / 2, h = img.height() / 2;
    const double halfSigma = std::sqrt(sigma * sigma - added) / kReduction;
    const int pad = static_cast<int>(std::ceil(3 * halfSigma)) + 1;
    thread_local Image padded;  // made once per thread at the size of the pictures blurred
    if (padded.width() != w + 2 * pad || padded.height() != h + 2 * pad)
        padded = Image(w + 2 * pad, h + 2 * pad, PixelFormat::bgra8);
    cv::Mat all = mat(padded), inner = all(cv::Rect(pad, pad, w, h));
    cv::resize(mat(img), inner, inner.size(), 0, 0, cv::INTER_AREA);
    if (edge == Edge::transparent) {
        for (int y = 0; y < padded.height(); ++y) {
            std::uint8_t* row = padded.row(y);
            if (y < pad || y >= pad + h) {
                std::memset(row, 0, static_cast<std::size_t>(padded.stride()));
            } else {
                std::memset(row, 0, 4 * static_cast<std::size_t>(pad));
                std::memset(row + 4 * (pad + w), 0, 4 * static_cast<std::size_t>(pad));
            }
        }
    } else {
        auto mean = [](const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out) {
            for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>((a[c] + b[c] + 1) / 2);
        };
        const std::uint8_t* top = img.row(0);
        const std::uint8_t* bottom = img.row(img.height() - 1);
        for (int x = 0; x < w; ++x) {
            mean(top + 8 * x, top + 8 * x + 4, padded.row(pad - 1) + 4 * (pad + x));
            mean(bottom + 8 * x, bottom + 8 * x + 4, padded.row(pad + h) + 4 * (pad + x));
        }
        const int last = 4 * (img.width() - 1);
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = padded.row(pad + y);
            std::uint8_t left[4], right[4];
            mean(img.row(2 * y), img.row(2 * y + 1), left);
            mean(img.row(2 * y) + last, img.row(2 * y + 1) + last, right);
            for (int x = 0; x < pad; ++x)
                std::memcpy(row + 4 * x, left, 4), std::memcpy(row + 4 * (pad + w + x), right, 4);
        }
        for (int x = 0; x < pad; ++x) {  // beyond the corners: the corner pixels
            std::memcpy(padded.row(pad - 1) + 4 * x, img.row(0), 4);
            std::memcpy(padded.row(pad - 1) + 4 * (pad + w + x), img.row(0) + last, 4);
            std::memcpy(padded.row(pad + h) + 4 * x, bottom, 4);
            std::memcpy(padded.row(pad + h) + 4 * (pad + w + x), bottom + last, 4);
        }
        for (int y = 0; y < pad - 1; ++y) {
            std::memcpy(padded.row(y), padded.row(pad - 1), static_cast<std::size_t>(padded.stride()));
            std::memcpy(padded.row(pad + h + 1 + y), padded.row(pad + h), static_cast<std::size_t>(padded.stride()));
        }
    }
    gaussianBlur(padded, halfSigma, Edge::clamp);
    // Enlarged from the picture and one pixel of its margin, so the outermost pixels are
    // interpolated towards what lies outside.
    const ImageView around{w + 2, h + 2, padded.stride(), PixelFormat::bgra8, padded.row(pad - 1) + 4 * (pad - 1)};
    resample(around, img, {kReduction, -kReduction, -kReduction}, Edge::clamp);
}

void shrink(const ImageView& src, Image& dst) {
    validate(src, "shrink");
    if (dst.empty() || src.format != dst.format()) throw ImageError("shrink: pictures differ in format");
    cv::Mat out = mat(dst);
    cv::resize(cvbridge::wrap(src), out, out.size(), 0, 0, cv::INTER_AREA);
}

void stretch(const ImageView& src, Image& dst) {
    validate(src, "stretch");
    if (dst.empty() || src.format != dst.format()) throw ImageError("stretch: pictures differ in format");
    cv::Mat out = mat(dst);
    const bool shrinks = dst.width() <= src.width && dst.height() <= src.height;
    cv::resize(cvbridge::wrap(src), out, out.size(), 0, 0, shrinks ? cv::INTER_AREA : cv::INTER_LINEAR);
}

void saturateExpose(Image& bgra, double saturation, double ev) {
    if (bgra.format() != PixelFormat::bgra8) throw ImageError("colour: expected a BGRA picture");
    static const std::array<float, 256> lin = decodeTable();
    const std::vector<std::uint8_t>& enc = encodeTable();
    // Each result is luma + s × (channel − luma) in linear light times the gain: a sum of one term
    // per input channel for the luma and one for the channel itself. The terms come from tables
    // made for the frame, in 1/16 of a step of the encoding table.
    constexpr int kFraction = 16;
    const double gain = std::exp2(ev), k = gain * kEncodeSize * kFraction;
    std::array<std::int32_t, 256> lb{}, lg{}, lr{}, own{};
    for (std::size_t v = 0; v < 256; ++v) {
        const double l = lin[v];
        lb[v] = static_cast<std::int32_t>(std::lround(0.0722 * (1 - saturation) * l * k));
        lg[v] = static_cast<std::int32_t>(std::lround(0.7152 * (1 - saturation) * l * k));
        lr[v] = static_cast<std::int32_t>(std::lround(0.2126 * (1 - saturation) * l * k));
        own[v] = static_cast<std::int32_t>(std::lround(saturation * l * k));
    }
    const std::uint8_t* table = enc.data();
    for (int y = 0; y < bgra.height(); ++y) {
        std::uint8_t* p = bgra.row(y);
        for (int x = 0; x < bgra.width(); ++x, p += 4) {
            const std::int32_t luma = lb[p[0]] + lg[p[1]] + lr[p[2]] + kFraction / 2;
            for (int c = 0; c < 3; ++c) p[c] = table[std::clamp((luma + own[p[c]]) / kFraction, 0, kEncodeSize)];
        }
    }
}

void exposeAndWhiten(Image& bgra, double ev, double white) {
    if (bgra.format() != PixelFormat::bgra8) throw ImageError("colour: expected a BGRA picture");
    // Each channel depends on itself alone: one table for the frame.
    std::array<std::uint8_t, 256> table{};
    const double gain = std::exp2(ev), w = std::clamp(white, 0.0, 1.0);
    for (int i = 0; i < 256; ++i) {
        const double v = linearToSrgb(srgbToLinear(i / 255.0) * gain) * (1 - w) + w;
        table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(255 * std::clamp(v, 0.0, 1.0)));
    }
    for (int y = 0; y < bgra.height(); ++y) {
        std::uint8_t* p = bgra.row(y);
        for (int x = 0; x < bgra.width(); ++x, p += 4)
            for (int c = 0; c < 3; ++c) p[c] = table[p[c]];
    }
}

}  // namespace tavo::raster
