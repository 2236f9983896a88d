// Sound for the loudness and limiter tests: noise in speech-like bursts, made stereo, and its peak.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace tavo::test {

inline std::vector<float> stereo(const std::vector<float>& mono) {
    std::vector<float> s(mono.size() * 2);
    for (std::size_t k = 0; k < mono.size(); ++k) s[2 * k] = s[2 * k + 1] = mono[k];
    return s;
}

// Noise in bursts at `level` (peak amplitude), with quiet gaps, like speech in a room; 48 kHz.
inline std::vector<float> bursts(double seconds, double level, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0, 0.3);
    std::vector<float> s(static_cast<std::size_t>(seconds * 48000));
    double lp = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        const double t = static_cast<double>(k) / 48000;
        const double envelope = std::fmod(t, 0.7) < 0.45 ? 1.0 : 0.02;
        lp += 0.3 * (n(rng) - lp);
        s[k] = static_cast<float>(std::clamp(level * envelope * lp / 0.3, -1.0, 1.0));
    }
    return s;
}

inline float peak(const std::vector<float>& s) {
    float p = 0;
    for (float v : s) p = std::max(p, std::fabs(v));
    return p;
}

}  // namespace tavo::test
