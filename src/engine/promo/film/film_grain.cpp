#include "engine/promo/film/film_grain.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "platform/image/pixel_rows.h"

namespace tavo::Promo {

namespace {

constexpr int kShiftX = 997, kShiftY = 991;
// The weight of the strongest grain (alpha 0.05, a white or black grain) in steps of 2⁻¹⁹ · 255,
// so that the blend below is b + weight · b (255 − b) / 2¹⁹ in 8-bit values: about ±103.
constexpr double kStrongest = 0.05 * 524288.0 / 255;

// splitmix64: a fixed, well-mixed sequence from a fixed seed, the same everywhere.
struct SplitMix {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

}  // namespace

long FilmGrain::frameIndex(double t) { return std::isfinite(t) ? std::lround(t * 30) : 0; }

FilmGrain::Shift FilmGrain::shift(double t) {
    const long n = frameIndex(t);
    const auto wrap = [](long v, long m) { return static_cast<int>(((v % m) + m) % m); };
    // 137 n and 71 n stay exact for any frame of a film; the remainder keeps them in the field.
    return {wrap(137 * (n % kShiftX), kShiftX), wrap(71 * (n % kShiftY), kShiftY)};
}

namespace {

constexpr int kFieldWidth = FilmGrain::kMaxWidth + kShiftX, kFieldHeight = FilmGrain::kMaxHeight + kShiftY;

std::vector<std::int8_t> makeField() {
    std::vector<std::int8_t> field(static_cast<std::size_t>(kFieldWidth) * kFieldHeight);
    // Each pixel draws a uniform grey and a uniform alpha (16 bits each) from the fixed sequence.
    SplitMix random{0x7A56'0C0D'E5EE'D001ull};
    std::uint64_t bits = 0;
    int left = 0;
    for (std::int8_t& weight : field) {
        if (left == 0) bits = random.next(), left = 2;
        const double grey = ((bits & 0xFFFF) + 0.5) / 65536, alpha = (((bits >> 16) & 0xFFFF) + 0.5) / 65536;
        bits >>= 32, --left;
        weight = static_cast<std::int8_t>(std::lround(kStrongest * alpha * (2 * grey - 1)));
    }
    return field;
}

}  // namespace

FilmGrain::FilmGrain()
    : field_([]() -> const std::vector<std::int8_t>& {
          static const std::vector<std::int8_t> shared = makeField();
          return shared;
      }()) {}

void FilmGrain::grainRows(Image& canvas, Shift s, int from, int to) const {
    const int w = std::min(canvas.width(), kMaxWidth);
    for (int y = from; y < to; ++y) {
        const std::int8_t* n = field_.data() + static_cast<std::size_t>(y + s.y) * kFieldWidth + s.x;
        raster::softLightNoise(canvas.row(y), n, w);
    }
}

void FilmGrain::applyRows(Image& canvas, double t, int from, int to) const {
    if (canvas.format() != PixelFormat::bgra8 || canvas.empty()) return;
    grainRows(canvas, shift(t), std::max(from, 0), std::min({to, canvas.height(), kMaxHeight}));
}

void FilmGrain::apply(Image& canvas, double t) const {
    if (canvas.format() != PixelFormat::bgra8 || canvas.empty()) return;
    const Shift s = shift(t);
    const int h = std::min(canvas.height(), kMaxHeight);
    // Two bands on two threads: the grain is the one pass that touches every pixel of a frame.
    const int half = h / 2;
    std::thread other;
    try {
        other = std::thread([&] { grainRows(canvas, s, half, h); });
    } catch (const std::system_error&) {
        grainRows(canvas, s, half, h);  // no thread to be had: the same rows here
    }
    grainRows(canvas, s, 0, half);
    if (other.joinable()) other.join();
}

}  // namespace tavo::Promo
