#include "platform/image/pixel_rows.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <immintrin.h>

namespace tavo::raster {

namespace {

bool hasWideLanes() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Byte permutes across two registers (AVX-512 VBMI) look up 64 bytes in a 128-entry table at once.
bool hasBytePermutes() {
    static const bool has =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    return has;
}

void overPlain(std::uint8_t* d, const std::uint8_t* s, int pixels, std::uint32_t k) {
    for (int x = 0; x < pixels; ++x, s += 4, d += 4) {
        if (s[3] == 0) continue;
        if (k == 256 && s[3] == 255) {
            std::memcpy(d, s, 4);
            continue;
        }
        const std::uint32_t px[4] = {(s[0] * k + 128) >> 8, (s[1] * k + 128) >> 8, (s[2] * k + 128) >> 8,
                                     (s[3] * k + 128) >> 8};
        if (px[3] == 0) continue;
        const std::uint32_t inv = 255 - px[3];
        for (int c = 0; c < 4; ++c)
            d[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, px[c] + (d[c] * inv + 127) / 255));
    }
}

// Sixteen channels (four pixels) widened to 16 bits, in the order unpacking left them.
__attribute__((target("avx2"))) inline __m256i blendWide(__m256i s16, __m256i d16, __m256i scale) {
    const __m256i p = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(s16, scale), _mm256_set1_epi16(128)), 8);
    const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(p, 0xFF), 0xFF);
    const __m256i inv = _mm256_sub_epi16(_mm256_set1_epi16(255), a);
    const __m256i v = _mm256_add_epi16(_mm256_mullo_epi16(d16, inv), _mm256_set1_epi16(127));
    // v / 255 for any 16-bit v is (v × 0x8081) >> 23: the high half of the product, shifted by 7.
    const __m256i r = _mm256_add_epi16(p, _mm256_srli_epi16(_mm256_mulhi_epu16(v, _mm256_set1_epi16(-32639)), 7));
    return _mm256_blendv_epi8(r, d16, _mm256_cmpeq_epi16(a, _mm256_setzero_si256()));
}

__attribute__((target("avx2"))) void overWide(std::uint8_t* d, const std::uint8_t* s, int pixels, std::uint32_t k) {
    const __m256i alphas = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i zero = _mm256_setzero_si256(), scale = _mm256_set1_epi16(static_cast<short>(k));
    int x = 0;
    for (; x + 8 <= pixels; x += 8) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
        if (_mm256_testz_si256(sv, alphas)) continue;      // all eight transparent
        if (k == 256 && _mm256_testc_si256(sv, alphas)) {  // all eight opaque
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), sv);
            continue;
        }
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * x));
        const __m256i lo = blendWide(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero), scale);
        const __m256i hi = blendWide(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero), scale);
        // Saturation stands for the clamp at 255 of a source brighter than its alpha.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), _mm256_packus_epi16(lo, hi));
    }
    overPlain(d + 4 * x, s + 4 * x, pixels - x, k);
}

void uniformPlain(std::uint8_t* d, const std::uint8_t* s, int bytes, std::uint32_t inv) {
    for (int i = 0; i < bytes; ++i) {
        const std::uint32_t v = d[i] * inv + 128;
        d[i] = static_cast<std::uint8_t>(s[i] + ((v + (v >> 8)) >> 8));
    }
}

__attribute__((target("avx2"))) void uniformWide(std::uint8_t* d, const std::uint8_t* s, int bytes, std::uint32_t inv) {
    // d × inv + 128 and the rounding after it stay within 16 bits; the sum with the source wraps
    // as the plain loop's byte does.
    const __m256i weight = _mm256_set1_epi16(static_cast<short>(inv)), c128 = _mm256_set1_epi16(128);
    const __m256i zero = _mm256_setzero_si256();
    const auto scaled = [&](__m256i d16) __attribute__((target("avx2"))) {
        const __m256i v = _mm256_add_epi16(_mm256_mullo_epi16(d16, weight), c128);
        return _mm256_srli_epi16(_mm256_add_epi16(v, _mm256_srli_epi16(v, 8)), 8);
    };
    int i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i q =
            _mm256_packus_epi16(scaled(_mm256_unpacklo_epi8(dv, zero)), scaled(_mm256_unpackhi_epi8(dv, zero)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_add_epi8(sv, q));
    }
    uniformPlain(d + i, s + i, bytes - i, inv);
}

void noisePlain(std::uint8_t* p, const std::int8_t* n, int pixels) {
    // 16-bit arithmetic throughout, as on the vector lanes: the curve b (255 − b) / 2⁸ is 0…63,
    // its product with a weight stays within ±8064.
    for (int x = 0; x < pixels; ++x) {
        const std::int16_t weight = n[x];
        for (int c = 0; c < 4; ++c) {
            const std::uint16_t b = p[4 * x + c];
            const auto curve = static_cast<std::int16_t>(static_cast<std::uint16_t>(b * (255 - b)) >> 8);
            const auto delta = static_cast<std::int16_t>(static_cast<std::int16_t>(weight * curve + 1024) >> 11);
            const auto v = static_cast<std::int16_t>(b + delta);
            p[4 * x + c] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
}

// Sixteen channels widened to 16 bits and their weights × 16: (weight × curve + 2¹⁰) >> 11 is
// the rounded high half of (16 weight) × curve, one multiply.
__attribute__((target("avx2"))) inline __m256i noiseLevels(__m256i b, __m256i w16) {
    const __m256i curve = _mm256_srli_epi16(_mm256_mullo_epi16(b, _mm256_sub_epi16(_mm256_set1_epi16(255), b)), 8);
    return _mm256_add_epi16(b, _mm256_mulhrs_epi16(w16, curve));
}

__attribute__((target("avx2"))) void noiseWide(std::uint8_t* p, const std::int8_t* n, int pixels) {
    // Eight pixels at a time. Unpacking works within each half of the register: the low unpack
    // holds pixels 0, 1 and 4, 5, the high one 2, 3 and 6, 7, and packing puts them back. Each
    // weight goes to the high byte of its four channels' words, then down to × 16.
    const __m256i spreadLo = _mm256_setr_epi8(-1, 0, -1, 0, -1, 0, -1, 0, -1, 1, -1, 1, -1, 1, -1, 1, -1, 4, -1, 4, -1,
                                              4, -1, 4, -1, 5, -1, 5, -1, 5, -1, 5);
    const __m256i spreadHi = _mm256_setr_epi8(-1, 2, -1, 2, -1, 2, -1, 2, -1, 3, -1, 3, -1, 3, -1, 3, -1, 6, -1, 6, -1,
                                              6, -1, 6, -1, 7, -1, 7, -1, 7, -1, 7);
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= pixels; x += 8) {
        const __m256i w = _mm256_broadcastsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(n + x)));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * x));
        const __m256i lo =
            noiseLevels(_mm256_unpacklo_epi8(b, zero), _mm256_srai_epi16(_mm256_shuffle_epi8(w, spreadLo), 4));
        const __m256i hi =
            noiseLevels(_mm256_unpackhi_epi8(b, zero), _mm256_srai_epi16(_mm256_shuffle_epi8(w, spreadHi), 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 4 * x), _mm256_packus_epi16(lo, hi));
    }
    noisePlain(p + 4 * x, n + x, pixels - x);
}

void levelsPlain(const LevelTable& t, const std::uint8_t* p, int pixels, float* r, float* g, float* b) {
    for (int x = 0; x < pixels; ++x, p += 4) {
        b[x] = t.values[p[0]];
        g[x] = t.values[p[1]];
        r[x] = t.values[p[2]];
    }
}

bool hasWideGathers() {
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}

void pairsPlain(const float* table, const std::int32_t* index, int n, float* pairs) {
    for (int i = 0; i < n; ++i) std::memcpy(pairs + 2 * i, table + index[i], 2 * sizeof(float));
}

void levelPixelsPlain(const std::uint32_t* levels, const std::int32_t* b, const std::int32_t* g, const std::int32_t* r,
                      const std::uint8_t* alphaOf, int n, std::uint8_t* dst) {
    for (int x = 0; x < n; ++x) {
        std::uint32_t alpha;
        std::memcpy(&alpha, alphaOf + 4 * x, 4);
        const std::uint32_t v = levels[b[x]] | levels[g[x]] << 8 | levels[r[x]] << 16 | (alpha & 0xff000000u);
        std::memcpy(dst + 4 * x, &v, 4);
    }
}

__attribute__((target("avx512f"))) void levelPixelsWidest(const std::uint32_t* levels, const std::int32_t* b,
                                                          const std::int32_t* g, const std::int32_t* r,
                                                          const std::uint8_t* alphaOf, int n, std::uint8_t* dst) {
    // The masked gathers and shifts, over zeros: the plain forms start from an undefined register,
    // which g++ 12 warns about.
    const __m512i alphas = _mm512_set1_epi32(static_cast<int>(0xff000000u)), zero = _mm512_setzero_si512();
    const __mmask16 all = 0xffff;
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m512i vb = _mm512_mask_i32gather_epi32(zero, all, _mm512_loadu_si512(b + x), levels, 4);
        const __m512i vg = _mm512_mask_i32gather_epi32(zero, all, _mm512_loadu_si512(g + x), levels, 4);
        const __m512i vr = _mm512_mask_i32gather_epi32(zero, all, _mm512_loadu_si512(r + x), levels, 4);
        const __m512i a = _mm512_and_si512(_mm512_loadu_si512(alphaOf + 4 * x), alphas);
        const __m512i v = _mm512_or_si512(_mm512_or_si512(vb, _mm512_maskz_slli_epi32(all, vg, 8)),
                                          _mm512_or_si512(_mm512_maskz_slli_epi32(all, vr, 16), a));
        _mm512_storeu_si512(dst + 4 * x, v);
    }
    levelPixelsPlain(levels, b + x, g + x, r + x, alphaOf + 4 * x, n - x, dst + 4 * x);
}

__attribute__((target("avx2"))) void levelPixelsWide(const std::uint32_t* levels, const std::int32_t* b,
                                                     const std::int32_t* g, const std::int32_t* r,
                                                     const std::uint8_t* alphaOf, int n, std::uint8_t* dst) {
    const __m256i alphas = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    const auto* table = reinterpret_cast<const int*>(levels);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i vb =
            _mm256_i32gather_epi32(table, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x)), 4);
        const __m256i vg =
            _mm256_i32gather_epi32(table, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + x)), 4);
        const __m256i vr =
            _mm256_i32gather_epi32(table, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + x)), 4);
        const __m256i a =
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(alphaOf + 4 * x)), alphas);
        const __m256i v = _mm256_or_si256(_mm256_or_si256(vb, _mm256_slli_epi32(vg, 8)),
                                          _mm256_or_si256(_mm256_slli_epi32(vr, 16), a));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x), v);
    }
    levelPixelsPlain(levels, b + x, g + x, r + x, alphaOf + 4 * x, n - x, dst + 4 * x);
}

#define TAVO_BYTE_PERMUTES __attribute__((target("avx512f,avx512bw,avx512vbmi")))

TAVO_BYTE_PERMUTES void levelsWide(const LevelTable& t, const std::uint8_t* p, int pixels, float* r, float* g,
                                   float* b) {
    // Each of a value's four bytes from its own table of 256 bytes: four registers, the low two
    // for levels below 128, the high two for the rest.
    __m512i plane[4][4];
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j) plane[k][j] = _mm512_load_si512(t.bytes[k] + 64 * j);
    int x = 0;
    for (; x + 16 <= pixels; x += 16) {
        const __m512i v = _mm512_loadu_si512(p + 4 * x);
        const __mmask64 high = _mm512_movepi8_mask(v);
        __m512i L[4];  // byte k of the value of every byte of v (B, G, R and A of 16 pixels)
        for (int k = 0; k < 4; ++k)
            L[k] = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(plane[k][0], v, plane[k][1]),
                                          _mm512_permutex2var_epi8(plane[k][2], v, plane[k][3]));
        // A channel's float takes byte k from L[k] at the channel's place in each pixel, moved to
        // place k (within the pixel: byte shifts of whole 128-bit lanes, then a blend per byte).
        const __mmask64 at1 = 0x2222222222222222, at2 = 0x4444444444444444, at3 = 0x8888888888888888;
        const __m512i fb = _mm512_mask_blend_epi8(
            at3,
            _mm512_mask_blend_epi8(at2, _mm512_mask_blend_epi8(at1, L[0], _mm512_bslli_epi128(L[1], 1)),
                                   _mm512_bslli_epi128(L[2], 2)),
            _mm512_bslli_epi128(L[3], 3));
        const __m512i fg = _mm512_mask_blend_epi8(
            at3,
            _mm512_mask_blend_epi8(at2, _mm512_mask_blend_epi8(at1, _mm512_bsrli_epi128(L[0], 1), L[1]),
                                   _mm512_bslli_epi128(L[2], 1)),
            _mm512_bslli_epi128(L[3], 2));
        const __m512i fr = _mm512_mask_blend_epi8(
            at3,
            _mm512_mask_blend_epi8(
                at2, _mm512_mask_blend_epi8(at1, _mm512_bsrli_epi128(L[0], 2), _mm512_bsrli_epi128(L[1], 1)), L[2]),
            _mm512_bslli_epi128(L[3], 1));
        _mm512_storeu_si512(b + x, fb);
        _mm512_storeu_si512(g + x, fg);
        _mm512_storeu_si512(r + x, fr);
    }
    levelsPlain(t, p + 4 * x, pixels - x, r + x, g + x, b + x);
}

}  // namespace

static_assert(std::endian::native == std::endian::little, "a float's bytes are split lowest first");

LevelTable::LevelTable(const float* v) {
    std::memcpy(values, v, sizeof values);
    for (int i = 0; i < 256; ++i) {
        std::uint8_t word[4];
        std::memcpy(word, values + i, 4);
        for (int k = 0; k < 4; ++k) bytes[k][i] = word[k];
    }
}

void levelsThrough(const LevelTable& table, const std::uint8_t* bgra, int pixels, float* r, float* g, float* b,
                   Lanes lanes) {
    if (pixels <= 0) return;
    if (lanes == Lanes::widest && hasBytePermutes())
        levelsWide(table, bgra, pixels, r, g, b);
    else
        levelsPlain(table, bgra, pixels, r, g, b);
}

void tablePairs(const float* table, const std::int32_t* index, int n, float* pairs) {
    // One load of both entries per index: gathers are slower than that on some processors with
    // wide lanes, and it is fast enough on all.
    if (n > 0) pairsPlain(table, index, n, pairs);
}

void levelPixels(const std::uint32_t* levels, const std::int32_t* b, const std::int32_t* g, const std::int32_t* r,
                 const std::uint8_t* alphaOf, int n, std::uint8_t* dst, Lanes lanes) {
    if (n <= 0) return;
    if (lanes == Lanes::widest && hasWideGathers())
        levelPixelsWidest(levels, b, g, r, alphaOf, n, dst);
    else if (lanes != Lanes::plain && hasWideLanes())
        levelPixelsWide(levels, b, g, r, alphaOf, n, dst);
    else
        levelPixelsPlain(levels, b, g, r, alphaOf, n, dst);
}

void overRow(std::uint8_t* dst, const std::uint8_t* src, int pixels, unsigned opacity, Lanes lanes) {
    const std::uint32_t k = std::min(opacity, 256u);
    if (pixels <= 0 || k == 0) return;
    if (lanes != Lanes::plain && hasWideLanes())
        overWide(dst, src, pixels, k);
    else
        overPlain(dst, src, pixels, k);
}

void overUniformAlpha(std::uint8_t* dst, const std::uint8_t* src, int pixels, std::uint8_t alpha, Lanes lanes) {
    if (pixels <= 0 || alpha == 0) return;
    if (lanes != Lanes::plain && hasWideLanes())
        uniformWide(dst, src, 4 * pixels, 255u - alpha);
    else
        uniformPlain(dst, src, 4 * pixels, 255u - alpha);
}

void softLightNoise(std::uint8_t* row, const std::int8_t* weights, int pixels, Lanes lanes) {
    if (pixels <= 0) return;
    if (lanes != Lanes::plain && hasWideLanes())
        noiseWide(row, weights, pixels);
    else
        noisePlain(row, weights, pixels);
}

}  // namespace tavo::raster
