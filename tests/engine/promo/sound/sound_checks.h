// Measurements the promo sound tests make: loudness by libebur128 (an implementation independent
// of the renderer's own) and onsets found in a filtered band.
#pragma once

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavo::promo_testing {

constexpr double kRate = 48000;

// Integrated loudness by libebur128; nothing when no block passes its gates.
inline std::optional<double> lufs(const float* samples, std::size_t frames, int channels) {
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> st(
        ebur128_init(static_cast<unsigned>(channels), 48000, EBUR128_MODE_I),
        [](ebur128_state* p) { ebur128_destroy(&p); });
    EXPECT_EQ(ebur128_add_frames_float(st.get(), samples, frames), EBUR128_SUCCESS);
    double l = 0;
    EXPECT_EQ(ebur128_loudness_global(st.get(), &l), EBUR128_SUCCESS);
    if (!std::isfinite(l)) return std::nullopt;
    return l;
}

inline std::optional<double> lufs(const std::vector<float>& s, int channels) {
    return lufs(s.data(), s.size() / static_cast<std::size_t>(channels), channels);
}

// Loudness of frames [from, to) seconds of an interleaved signal.
inline std::optional<double> lufsOf(const std::vector<float>& s, int channels, double from, double to) {
    const auto a = static_cast<std::size_t>(from * kRate), b = static_cast<std::size_t>(to * kRate);
    return lufs(s.data() + a * static_cast<std::size_t>(channels), b - a, channels);
}

inline float peak(const std::vector<float>& s) {
    float p = 0;
    for (float v : s) p = std::max(p, std::fabs(v));
    return p;
}

// A direct-form biquad.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double operator()(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Band-pass around `hz` (constant peak gain) or low-pass at `hz`, from the audio EQ cookbook.
inline Biquad bandPass(double hz, double q) {
    const double w = 2 * M_PI * hz / kRate, alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
    return {alpha / a0, 0, -alpha / a0, -2 * std::cos(w) / a0, (1 - alpha) / a0};
}
inline Biquad lowPass(double hz) {
    const double w = 2 * M_PI * hz / kRate, alpha = std::sin(w) / (2 * M_SQRT1_2), a0 = 1 + alpha, c = std::cos(w);
    return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

// The mid (left + right) of an interleaved stereo signal through `filter`.
inline std::vector<double> band(const std::vector<float>& stereo, Biquad filter) {
    std::vector<double> out(stereo.size() / 2);
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = filter(static_cast<double>(stereo[2 * k]) + stereo[2 * k + 1]);
    return out;
}

// Mean power of `s` over [from, to) seconds.
inline double power(const std::vector<double>& s, double from, double to) {
    const auto a = static_cast<std::size_t>(std::max(0.0, from) * kRate);
    const auto b = std::min(s.size(), static_cast<std::size_t>(to * kRate));
    double sum = 0;
    for (std::size_t k = a; k < b; ++k) sum += s[k] * s[k];
    return b > a ? sum / static_cast<double>(b - a) : 0;
}

// Where a sound starts near `expected`: the band's 2 ms power must rise within 40 ms of it to at
// least ten times its power over the 40 ms before that search window, and the onset is the
// first moment its 2 ms power reaches a tenth of that rise's peak. Nothing when it does not rise.
inline std::optional<double> onsetNear(const std::vector<double>& s, double expected) {
    const double base = power(s, expected - 0.08, expected - 0.04) + 1e-12;
    double top = 0;
    for (double t = expected - 0.04; t < expected + 0.06; t += 0.0005) top = std::max(top, power(s, t, t + 0.002));
    if (top < 10 * base) return std::nullopt;
    for (double t = expected - 0.04; t < expected + 0.06; t += 0.0005)
        if (power(s, t, t + 0.002) >= 0.1 * top) return t;
    return std::nullopt;
}

}  // namespace tavo::promo_testing
