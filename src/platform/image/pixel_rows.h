// Per-row pixel kernels for the looks' per-frame compositing, on the widest vector lanes the
// processor has. Every kernel is exact integer arithmetic or table reads, so the vector and the
// plain loops give the same bytes; `Lanes::plain` and `Lanes::wide` are there to check that.
#pragma once
#include <cstdint>

namespace tavo::raster {

// The widest lanes the processor has; lanes of at most 256 bits (AVX2: the middle path, where a
// kernel has one beside a wider one); plain loops.
enum class Lanes { widest, wide, plain };

// Premultiplied BGRA source-over of `pixels` pixels: each source channel is first scaled by
// `opacity` / 256 (0…256, rounded), then laid over the destination; a source pixel whose scaled
// alpha is 0 leaves the destination as it is, and an opaque one at opacity 256 replaces it.
void overRow(std::uint8_t* dst, const std::uint8_t* src, int pixels, unsigned opacity, Lanes lanes = Lanes::widest);

// The same for a source whose every pixel has the alpha `alpha`, at full opacity, rounded as
// one step: each byte becomes src + (dst (255 − alpha) + 128) · 257 / 2¹⁶. The source must be
// premultiplied.
void overUniformAlpha(std::uint8_t* dst, const std::uint8_t* src, int pixels, std::uint8_t alpha,
                      Lanes lanes = Lanes::widest);

// A grey noise laid over an opaque BGRA row with the smooth soft-light curve: each channel b
// becomes b + weight · b (255 − b) / 2¹⁹ (rounded, clamped), with one signed weight per pixel.
// Alpha goes through the curve too and stays 255.
void softLightNoise(std::uint8_t* row, const std::int8_t* weights, int pixels, Lanes lanes = Lanes::widest);

// A float for each 8-bit level, kept also as its four bytes apart (byte k of every value in
// `bytes[k]`), so a vector of levels can be looked up as bytes, many at a time.
struct LevelTable {
    explicit LevelTable(const float* values);  // 256 values
    alignas(64) std::uint8_t bytes[4][256];
    float values[256];
};

// The red, green and blue levels of a row of opaque BGRA pixels through the table, into three
// rows of floats (alpha is not read). The very floats of the table, whatever the lanes.
void levelsThrough(const LevelTable& table, const std::uint8_t* bgra, int pixels, float* r, float* g, float* b,
                   Lanes lanes = Lanes::widest);

// Table reads over rows of pixels, the same values whatever the lanes. Indices are not checked:
// every one must lie inside its table.

// Two neighbouring entries of a float table for each of n indices, side by side, for a caller
// that interpolates between them: pairs[2i] = table[index[i]], pairs[2i + 1] = table[index[i] + 1].
void tablePairs(const float* table, const std::int32_t* index, int n, float* pairs);

// Whole BGRA pixels from 8-bit levels looked up in a table of words (the level in each word's
// low byte, the other bytes 0): B, G and R from the indices in `b`, `g` and `r`, alpha the alpha
// byte of the same pixel of `alphaOf` (a BGRA row; its colour bytes are not read).
void levelPixels(const std::uint32_t* levels, const std::int32_t* b, const std::int32_t* g, const std::int32_t* r,
                 const std::uint8_t* alphaOf, int n, std::uint8_t* dst, Lanes lanes = Lanes::widest);

}  // namespace tavo::raster
