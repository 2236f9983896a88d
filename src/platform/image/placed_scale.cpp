#include "platform/image/placed_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <immintrin.h>

namespace tavo::raster {

namespace {

// Horizontal weights in 1/64 (they fit the signed bytes of a byte-pair multiply), vertical ones
// in 1/128; a sample is rounded once after the vertical pass. A 1/64-pixel grid is finer than
// the eye can tell in a moving clip, and every step is exact integer arithmetic, so the vector
// and the plain loops give the same bytes.
constexpr int kXBits = 6, kYBits = 7;

// One axis of the placement: for each destination index the pair of neighbouring source indices
// (i, i + 1, both inside the source when it has two or more) and their weights. Samples off a
// transparent edge weigh 0.
struct Axis {
    std::vector<int> index;
    std::vector<std::uint8_t> w0, w1;

    void build(int dstLen, int srcLen, double scale, double offset, int bits) {
        const int one = 1 << bits;
        index.assign(static_cast<std::size_t>(dstLen), 0);
        w0.assign(index.size(), 0);
        w1.assign(index.size(), 0);
        for (int d = 0; d < dstLen; ++d) {
            const double s = (d + 0.5 - offset) / scale - 0.5;
            const double fl = std::floor(s);
            int a = static_cast<int>(std::clamp(fl, -2.0, static_cast<double>(srcLen) + 1));
            int f = static_cast<int>(
                std::lround((std::clamp(s, -2.0, srcLen + 1.0) - std::clamp(fl, -2.0, srcLen + 1.0)) * one));
            if (f >= one) ++a, f = 0;
            int wa = one - f, wb = f;
            if (a < 0 || a >= srcLen) wa = 0;
            if (a + 1 < 0 || a + 1 >= srcLen) wb = 0;
            // Shift the pair inside the source, carrying the weights along.
            int i = a;
            if (srcLen == 1) {
                i = 0, wa += wb, wb = 0;
            } else if (a < 0) {
                i = 0, wa = wb, wb = 0;
            } else if (a >= srcLen - 1) {
                i = srcLen - 2, wb = wa, wa = 0;
            }
            if (wa + wb == 0) i = 0;
            const std::size_t k = static_cast<std::size_t>(d);
            index[k] = i;
            w0[k] = static_cast<std::uint8_t>(wa);
            w1[k] = static_cast<std::uint8_t>(wb);
        }
    }
};

struct Workspace {
    struct Columns {
        int width = -1, srcWidth = -1;
        double scale = 0, dx = 0;
        bool operator==(const Columns&) const = default;
    } columns;  // what xs and xWeights were built for
    Axis xs, ys;
    std::vector<std::int8_t> xWeights;  // per destination column, its pair of weights × 4 channels
    // For the wide lanes: per two destination columns, the byte shuffle that picks their source
    // pairs out of the 16 bytes from the first one's left source pixel; per four columns whether
    // both of their halves can be read so (the pairs close enough, the 16 bytes inside the row).
    std::vector<std::uint8_t> windowShuffle, windowed;
    std::vector<std::int16_t> rows[2];  // two source rows scaled across, in 1/64 of a level
    int rowOf[2] = {-1, -1};
};

void buildWindows(Workspace& ws, int w, int srcWidth) {
    const auto index = [&](int x) { return ws.xs.index[static_cast<std::size_t>(x)]; };
    ws.windowShuffle.assign(static_cast<std::size_t>(8 * (w / 2 * 2)), 0);
    ws.windowed.assign(static_cast<std::size_t>(w / 4), 0);
    bool pairFits[2] = {false, false};
    for (int x = 0; x + 2 <= w; x += 2) {
        const int d = index(x + 1) - index(x);
        const bool fits = d >= 0 && d <= 2 && index(x) + 4 <= srcWidth;
        std::uint8_t* s = ws.windowShuffle.data() + 8 * x;
        for (int c = 0; c < 4; ++c) {
            s[2 * c] = static_cast<std::uint8_t>(c), s[2 * c + 1] = static_cast<std::uint8_t>(4 + c);
            s[8 + 2 * c] = static_cast<std::uint8_t>(fits ? 4 * d + c : 0);
            s[8 + 2 * c + 1] = static_cast<std::uint8_t>(fits ? 4 * d + 4 + c : 0);
        }
        pairFits[(x / 2) % 2] = fits;
        if (x % 4 == 2) ws.windowed[static_cast<std::size_t>(x / 4)] = pairFits[0] && pairFits[1];
    }
}

Workspace& workspace() {
    thread_local Workspace w;  // grows to the largest picture once, then is reused
    return w;
}

// One source row scaled across into `out` (4 values per destination pixel, in 1/64 of a level).
void acrossPlain(const std::uint8_t* row, int srcWidth, const Axis& xs, int n, std::int16_t* out) {
    for (int x = 0; x < n; ++x) {
        const std::size_t k = static_cast<std::size_t>(x);
        const std::uint8_t* a = row + 4 * xs.index[k];
        const std::uint8_t* b = srcWidth > 1 ? a + 4 : a;
        for (int c = 0; c < 4; ++c) out[4 * x + c] = static_cast<std::int16_t>(a[c] * xs.w0[k] + b[c] * xs.w1[k]);
    }
}

__attribute__((target("ssse3"))) void acrossVector(const std::uint8_t* row, const Axis& xs, const std::int8_t* weights,
                                                   int n, std::int16_t* out) {
    // Two destination pixels at a time: their two pairs of source pixels, each channel's two
    // values side by side, multiplied by the weights and summed in one step.
    const __m128i pairUp = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    int x = 0;
    for (; x + 2 <= n; x += 2) {
        const __m128i p0 =
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * xs.index[static_cast<std::size_t>(x)]));
        const __m128i p1 =
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * xs.index[static_cast<std::size_t>(x + 1)]));
        const __m128i pairs = _mm_shuffle_epi8(_mm_unpacklo_epi64(p0, p1), pairUp);
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_maddubs_epi16(pairs, w));
    }
    for (; x < n; ++x) {
        const std::size_t k = static_cast<std::size_t>(x);
        const std::uint8_t* a = row + 4 * xs.index[k];
        for (int c = 0; c < 4; ++c) out[4 * x + c] = static_cast<std::int16_t>(a[c] * xs.w0[k] + a[c + 4] * xs.w1[k]);
    }
}

__attribute__((target("avx2"))) void acrossWide(const std::uint8_t* row, const Axis& xs, const std::int8_t* weights,
                                                const std::uint8_t* windowShuffle, const std::uint8_t* windowed, int n,
                                                std::int16_t* out) {
    // Four destination pixels at a time, two in each half of the register.
    const __m256i pairUp = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3,
                                            7, 8, 12, 9, 13, 10, 14, 11, 15);
    const auto pair = [&](int x) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * xs.index[static_cast<std::size_t>(x)]));
    };
    const auto window = [&](int x) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * xs.index[static_cast<std::size_t>(x)]));
    };
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 8 * x));
        __m256i pairs;
        if (windowed[x / 4]) {
            // Each pair of columns reads one run of four source pixels: two loads, not four.
            const __m256i shuffle = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(windowShuffle + 8 * x));
            pairs = _mm256_shuffle_epi8(_mm256_set_m128i(window(x + 2), window(x)), shuffle);
        } else {
            pairs = _mm256_shuffle_epi8(_mm256_set_m128i(_mm_unpacklo_epi64(pair(x + 2), pair(x + 3)),
                                                         _mm_unpacklo_epi64(pair(x), pair(x + 1))),
                                        pairUp);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), _mm256_maddubs_epi16(pairs, w));
    }
    for (; x < n; ++x) {
        const std::size_t k = static_cast<std::size_t>(x);
        const std::uint8_t* a = row + 4 * xs.index[k];
        for (int c = 0; c < 4; ++c) out[4 * x + c] = static_cast<std::int16_t>(a[c] * xs.w0[k] + a[c + 4] * xs.w1[k]);
    }
}

// Two scaled rows blended down with weights w0, w1 into bytes: (h0 w0 + h1 w1 + 2¹²) >> 13.
void downPlain(const std::int16_t* h0, const std::int16_t* h1, int w0, int w1, int values, std::uint8_t* out) {
    for (int i = 0; i < values; ++i) {
        const int v = (h0[i] * w0 + h1[i] * w1 + (1 << 12)) >> 13;
        out[i] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
}

void downVector(const std::int16_t* h0, const std::int16_t* h1, int w0, int w1, int values, std::uint8_t* out) {
    const __m128i weights = _mm_set1_epi32(w0 | (w1 << 16)), half = _mm_set1_epi32(1 << 12);
    auto weigh = [&](__m128i pairs) { return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, weights), half), 13); };
    int i = 0;
    for (; i + 16 <= values; i += 16) {
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h0 + i));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h1 + i));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h0 + i + 8));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h1 + i + 8));
        const __m128i lo = _mm_packs_epi32(weigh(_mm_unpacklo_epi16(a0, b0)), weigh(_mm_unpackhi_epi16(a0, b0)));
        const __m128i hi = _mm_packs_epi32(weigh(_mm_unpacklo_epi16(a1, b1)), weigh(_mm_unpackhi_epi16(a1, b1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
    downPlain(h0 + i, h1 + i, w0, w1, values - i, out + i);
}

__attribute__((target("avx2"))) void downWide(const std::int16_t* h0, const std::int16_t* h1, int w0, int w1,
                                              int values, std::uint8_t* out) {
    const __m256i weights = _mm256_set1_epi32(w0 | (w1 << 16)), half = _mm256_set1_epi32(1 << 12);
    const auto weigh = [&](__m256i pairs) __attribute__((target("avx2"))) {
        return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs, weights), half), 13);
    };
    // Unpacking and packing both work within each half of the register, so the 16-bit results
    // come back in order; only the final byte packing leaves the halves crossed.
    const auto sixteen = [&](const std::int16_t* a, const std::int16_t* b) __attribute__((target("avx2"))) {
        const __m256i av = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
        const __m256i bv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
        return _mm256_packs_epi32(weigh(_mm256_unpacklo_epi16(av, bv)), weigh(_mm256_unpackhi_epi16(av, bv)));
    };
    int i = 0;
    for (; i + 32 <= values; i += 32) {
        const __m256i bytes = _mm256_packus_epi16(sixteen(h0 + i, h1 + i), sixteen(h0 + i + 16, h1 + i + 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(bytes, 0xD8));
    }
    downPlain(h0 + i, h1 + i, w0, w1, values - i, out + i);
}

bool hasWideLanes() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

bool hasByteMultiply() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

}  // namespace

void placeScaled(const ImageView& src, Image& dst, const Placement& p) { placeScaled(src, dst, 0, dst.height(), p); }

void placeScaled(const ImageView& src, Image& dst, int firstRow, int rows, const Placement& p) {
    placeScaled(src, dst, 0, firstRow, dst.width(), rows, p);
}

void placeScaled(const ImageView& src, Image& dst, int x, int y, int w, int h, const Placement& p, Lanes lanes) {
    validate(src, "scale");
    if (src.format != PixelFormat::bgra8 || dst.format() != PixelFormat::bgra8 || dst.empty())
        throw ImageError("scale: expected BGRA pictures");
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > dst.width() - w || y > dst.height() - h)
        throw ImageError("scale: band outside the picture");
    if (!(p.scale > 0) || !std::isfinite(p.scale) || !std::isfinite(p.dx) || !std::isfinite(p.dy))
        throw ImageError("scale: unusable placement");
    Workspace& ws = workspace();
    // A frame drawn in bands scales the same columns for every band: their taps are kept.
    const Workspace::Columns columns{w, src.width, p.scale, p.dx};
    if (!(columns == ws.columns)) {
        ws.columns = columns;
        ws.xs.build(w, src.width, p.scale, p.dx, kXBits);
        ws.xWeights.resize(static_cast<std::size_t>(8 * w));
        for (std::size_t k = 0; k < static_cast<std::size_t>(w); ++k)
            for (std::size_t c = 0; c < 4; ++c) {
                ws.xWeights[8 * k + 2 * c] = static_cast<std::int8_t>(ws.xs.w0[k]);
                ws.xWeights[8 * k + 2 * c + 1] = static_cast<std::int8_t>(ws.xs.w1[k]);
            }
        buildWindows(ws, w, src.width);
    }
    ws.ys.build(h, src.height, p.scale, p.dy, kYBits);
    enum { plain, vector, wide } kind = plain;
    if (lanes != Lanes::plain && src.width > 1) kind = hasWideLanes() ? wide : hasByteMultiply() ? vector : plain;
    for (auto& r : ws.rows) r.resize(static_cast<std::size_t>(4 * w));
    ws.rowOf[0] = ws.rowOf[1] = -1;
    // A source row scaled across, kept while the next destination rows still read it.
    const auto across = [&](int sourceRow, int notSlot) -> const std::int16_t* {
        for (int s = 0; s < 2; ++s)
            if (ws.rowOf[s] == sourceRow) return ws.rows[s].data();
        const int slot = notSlot == 0 ? 1 : 0;
        ws.rowOf[slot] = sourceRow;
        std::int16_t* out = ws.rows[slot].data();
        if (kind == wide)
            acrossWide(src.row(sourceRow), ws.xs, ws.xWeights.data(), ws.windowShuffle.data(), ws.windowed.data(), w,
                       out);
        else if (kind == vector)
            acrossVector(src.row(sourceRow), ws.xs, ws.xWeights.data(), w, out);
        else
            acrossPlain(src.row(sourceRow), src.width, ws.xs, w, out);
        return out;
    };
    const auto slotOf = [&](const std::int16_t* r) { return r == ws.rows[0].data() ? 0 : 1; };
    for (int r = 0; r < h; ++r) {
        const std::size_t k = static_cast<std::size_t>(r);
        std::uint8_t* out = dst.row(y + r) + 4 * static_cast<std::ptrdiff_t>(x);
        const int w0 = ws.ys.w0[k], w1 = ws.ys.w1[k];
        if (w0 + w1 == 0) {
            std::memset(out, 0, static_cast<std::size_t>(4 * w));
            continue;
        }
        const int top = ws.ys.index[k], bottom = std::min(top + 1, src.height - 1);
        const std::int16_t* h0 = across(top, -1);
        const std::int16_t* h1 = bottom == top ? h0 : across(bottom, slotOf(h0));
        if (kind == wide)
            downWide(h0, h1, w0, w1, 4 * w, out);
        else if (kind == vector)
            downVector(h0, h1, w0, w1, 4 * w, out);
        else
            downPlain(h0, h1, w0, w1, 4 * w, out);
    }
}

}  // namespace tavo::raster
