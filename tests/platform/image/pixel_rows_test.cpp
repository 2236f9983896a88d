#include "platform/image/pixel_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tavo::raster {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every source alpha against every backdrop level, with colours below, at and above the alpha
// (the last is not premultiplied, but a blend must still clamp it rather than wrap).
void allPairs(Bytes& src, Bytes& dst) {
    src.clear(), dst.clear();
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            const auto u = [](int v) { return static_cast<std::uint8_t>(v); };
            src.insert(src.end(), {u(a / 2), u(a), u(a == 0 ? 0 : a + (255 - a) / 3), u(a)});
            dst.insert(dst.end(), {u(b), u(255 - b), u(b / 3), u(b)});
        }
}

TEST(PixelRows, SourceOverIsTheSameOnVectorLanesForEveryAlphaBackdropAndOpacity) {
    Bytes src, dst;
    allPairs(src, dst);
    const int pixels = static_cast<int>(src.size() / 4);
    for (const unsigned opacity : {1u, 2u, 77u, 128u, 255u, 256u, 1000u}) {
        Bytes wide = dst, plain = dst;
        overRow(wide.data(), src.data(), pixels, opacity);
        overRow(plain.data(), src.data(), pixels, opacity, Lanes::plain);
        for (int i = 0; i < pixels; ++i)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(wide[4 * i + c], plain[4 * i + c])
                    << "opacity " << opacity << " alpha " << i / 256 << " backdrop " << i % 256 << " channel " << c;
    }
}

TEST(PixelRows, SourceOverBlendsKnownPixels) {
    struct Case {
        std::uint8_t src[4], dst[4];
        unsigned opacity;
        std::uint8_t expected[4];
    };
    for (const Case& c : {
             Case{{128, 128, 128, 128}, {0, 0, 0, 255}, 256, {128, 128, 128, 255}},       // half white over black
             Case{{0, 0, 0, 128}, {255, 255, 255, 255}, 256, {127, 127, 127, 255}},       // half black over white
             Case{{255, 255, 255, 255}, {0, 0, 0, 255}, 128, {128, 128, 128, 255}},       // white at half opacity
             Case{{10, 20, 30, 255}, {200, 200, 200, 255}, 256, {10, 20, 30, 255}},       // opaque replaces
             Case{{10, 20, 30, 0}, {200, 100, 50, 255}, 256, {200, 100, 50, 255}},        // transparent leaves
             Case{{1, 1, 1, 1}, {200, 100, 50, 255}, 100, {200, 100, 50, 255}},           // faded to nothing
             Case{{255, 255, 255, 64}, {255, 255, 255, 255}, 256, {255, 255, 255, 255}},  // too bright: clamped
             Case{{0, 0, 0, 255}, {9, 9, 9, 9}, 0, {9, 9, 9, 9}},                         // no opacity
         })
        for (const Lanes lanes : {Lanes::widest, Lanes::plain}) {
            // Eight copies fill one vector; a ninth goes through the plain tail.
            Bytes src, dst;
            for (int i = 0; i < 9; ++i)
                src.insert(src.end(), c.src, c.src + 4), dst.insert(dst.end(), c.dst, c.dst + 4);
            overRow(dst.data(), src.data(), 9, c.opacity, lanes);
            for (int i = 0; i < 9; ++i)
                for (int ch = 0; ch < 4; ++ch)
                    EXPECT_EQ(dst[4 * i + ch], c.expected[ch])
                        << int(c.src[3]) << " at " << c.opacity << " pixel " << i << " channel " << ch;
        }
}

TEST(PixelRows, RowsOfAnyLengthAndStartTouchTheirOwnPixelsAlone) {
    // A source mixing transparent, opaque and partly covered pixels in runs that straddle the
    // vector width, so the all-transparent and all-opaque shortcuts meet mixed vectors.
    Bytes src;
    for (int i = 0; i < 64; ++i) {
        const int a = (i / 5) % 3 == 0 ? 0 : (i / 7) % 2 ? 255 : 40 + 3 * i;
        src.insert(src.end(), {static_cast<std::uint8_t>(a * 3 / 4), static_cast<std::uint8_t>(a / 2),
                               static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(a)});
    }
    for (const int start : {0, 1, 3})
        for (const int pixels : {1, 7, 8, 9, 15, 16, 17, 31, 33, 50})
            for (const unsigned opacity : {90u, 256u}) {
                Bytes wide(4 * 64, 0xA5), plain(4 * 64, 0xA5);
                overRow(wide.data() + 4 * start, src.data() + 4 * start, pixels, opacity);
                overRow(plain.data() + 4 * start, src.data() + 4 * start, pixels, opacity, Lanes::plain);
                ASSERT_EQ(wide, plain) << start << " " << pixels << " " << opacity;
                for (int i = 0; i < 64; ++i)
                    if (i < start || i >= start + pixels) {
                        for (int c = 0; c < 4; ++c) ASSERT_EQ(wide[4 * i + c], 0xA5) << "pixel " << i << " touched";
                    }
            }
}

TEST(PixelRows, UniformAlphaRunIsTheSameOnVectorLanesAndKeepsItsEnds) {
    // Every alpha over every backdrop level, the source at, below and far below its alpha.
    for (int alpha = 0; alpha < 256; ++alpha) {
        Bytes src, dst;
        for (int b = 0; b < 256; ++b) {
            const auto u = [](int v) { return static_cast<std::uint8_t>(v); };
            src.insert(src.end(), {u(alpha), u(alpha * 2 / 3), u(alpha / 9), u(alpha)});
            dst.insert(dst.end(), {u(b), u(255 - b), u(b / 2), 255});
        }
        for (const int pixels : {256, 255, 7, 1}) {
            Bytes wide = dst, plain = dst;
            overUniformAlpha(wide.data(), src.data(), pixels, static_cast<std::uint8_t>(alpha));
            overUniformAlpha(plain.data(), src.data(), pixels, static_cast<std::uint8_t>(alpha), Lanes::plain);
            ASSERT_EQ(wide, plain) << "alpha " << alpha << " over " << pixels;
            ASSERT_TRUE(std::equal(wide.begin() + 4 * pixels, wide.end(), dst.begin() + 4 * pixels)) << pixels;
            // An opaque backdrop stays opaque; an opaque source replaces it.
            for (int i = 0; i < pixels; ++i) {
                ASSERT_EQ(wide[4 * i + 3], 255) << alpha;
                if (alpha == 255) {
                    ASSERT_EQ(wide[4 * i], 255);
                }
            }
        }
    }
}

TEST(PixelRows, GrainIsTheSameOnVectorLanesAndFollowsTheCurve) {
    // Every level under every weight, the weight changing from pixel to pixel, in rows whose
    // length is not a multiple of the vector.
    Bytes levels;
    std::vector<std::int8_t> weights;
    for (int b = 0; b < 256; ++b)
        for (int w = -128; w < 128; ++w) {
            const auto u = [](int v) { return static_cast<std::uint8_t>(v); };
            levels.insert(levels.end(), {u(b), u(255 - b), u((b * 7) % 256), 255});
            weights.push_back(static_cast<std::int8_t>(w));
        }
    for (const int pixels : {static_cast<int>(weights.size()), 3, 5, 13}) {
        Bytes wide = levels, plain = levels;
        softLightNoise(wide.data(), weights.data(), pixels);
        softLightNoise(plain.data(), weights.data(), pixels, Lanes::plain);
        ASSERT_EQ(wide, plain) << pixels;
        // Black, white and opaque alpha sit where the curve is 0; mid-grey moves the most.
        for (int i = 0; i < pixels; ++i) {
            const int b = levels[4 * i], w = weights[static_cast<std::size_t>(i)];
            if (b == 0 || b == 255) {
                ASSERT_EQ(wide[4 * i], b);
            }
            ASSERT_EQ(wide[4 * i + 3], 255);
            if (b == 127 && w == 103) {
                ASSERT_EQ(wide[4 * i], 130);
            }
            if (b == 128 && w == -128) {
                ASSERT_EQ(wide[4 * i], 124);
            }
        }
    }
}

// Every level in every channel, with values whose four bytes all differ (signs, tiny and huge
// exponents among them), in rows whose ends go through the plain tail; the alpha byte is never read.
TEST(PixelRows, LevelsThroughATableGiveTheTablesFloatsOnEveryLaneWidth) {
    float values[256];
    for (int i = 0; i < 256; ++i)
        values[i] = (i % 3 ? 1.0f : -1.0f) * std::ldexp(1.0f + i / 257.0f, (i * 37) % 200 - 100);
    const LevelTable table(values);
    for (const int pixels : {1, 15, 16, 17, 256, 300}) {
        Bytes row(4 * static_cast<std::size_t>(pixels));
        for (int x = 0; x < pixels; ++x) {
            row[4 * x] = static_cast<std::uint8_t>(x * 7);
            row[4 * x + 1] = static_cast<std::uint8_t>(255 - x);
            row[4 * x + 2] = static_cast<std::uint8_t>(x * 13 + 128);
            row[4 * x + 3] = static_cast<std::uint8_t>(x);
        }
        for (const Lanes lanes : {Lanes::widest, Lanes::plain}) {
            std::vector<float> r(pixels), g(pixels), b(pixels);
            levelsThrough(table, row.data(), pixels, r.data(), g.data(), b.data(), lanes);
            for (int x = 0; x < pixels; ++x) {
                const float want[3] = {values[row[4 * x + 2]], values[row[4 * x + 1]], values[row[4 * x]]};
                const float got[3] = {r[x], g[x], b[x]};
                ASSERT_EQ(std::memcmp(want, got, sizeof want), 0) << pixels << " pixels, pixel " << x;
            }
        }
    }
}

// Every entry of a table the size of the finish's level table, in rows whose ends go through the
// plain tails; the alpha comes from the other row's pixels, whose colour bytes must not leak in.
TEST(PixelRows, LevelPixelsGiveTheTablesLevelsAndTheRowsAlphaOnEveryLaneWidth) {
    constexpr int size = 4097;
    std::vector<std::uint32_t> levels(size);
    for (int i = 0; i < size; ++i) levels[i] = static_cast<std::uint32_t>((i * 97 + i / 16) & 255);
    for (const int pixels : {1, 7, 8, 15, 16, 17, 300, size}) {
        std::vector<std::int32_t> b(pixels), g(pixels), r(pixels);
        Bytes alphaOf(4 * static_cast<std::size_t>(pixels));
        for (int x = 0; x < pixels; ++x) {
            b[x] = x % size;
            g[x] = (size - 1 - x * 13 % size);
            r[x] = x * 131 % size;
            alphaOf[4 * x] = alphaOf[4 * x + 1] = alphaOf[4 * x + 2] = 0xa5;
            alphaOf[4 * x + 3] = static_cast<std::uint8_t>(x * 7);
        }
        for (const Lanes lanes : {Lanes::widest, Lanes::wide, Lanes::plain}) {
            Bytes dst(4 * static_cast<std::size_t>(pixels));
            levelPixels(levels.data(), b.data(), g.data(), r.data(), alphaOf.data(), pixels, dst.data(), lanes);
            for (int x = 0; x < pixels; ++x) {
                const std::uint8_t want[4] = {static_cast<std::uint8_t>(levels[b[x]]),
                                              static_cast<std::uint8_t>(levels[g[x]]),
                                              static_cast<std::uint8_t>(levels[r[x]]), alphaOf[4 * x + 3]};
                ASSERT_EQ(std::memcmp(want, dst.data() + 4 * x, 4), 0)
                    << pixels << " pixels, pixel " << x << ", lanes " << static_cast<int>(lanes);
            }
        }
    }
}

TEST(PixelRows, TablePairsGiveEachEntryAndTheNextSideBySide) {
    std::vector<float> table(4098);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = std::ldexp(1.0f + i / 4099.0f, static_cast<int>(i % 40) - 20);
    for (const int n : {1, 17, 300}) {
        std::vector<std::int32_t> index(n);
        for (int i = 0; i < n; ++i) index[i] = i % 3 == 0 ? 4096 : i * 613 % 4097;  // the last pair among them
        std::vector<float> pairs(2 * static_cast<std::size_t>(n));
        tablePairs(table.data(), index.data(), n, pairs.data());
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(pairs[2 * i], table[index[i]]) << i;
            ASSERT_EQ(pairs[2 * i + 1], table[index[i] + 1]) << i;
        }
    }
}

}  // namespace
}  // namespace tavo::raster
