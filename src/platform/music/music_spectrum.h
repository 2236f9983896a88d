// The short-time spectrum of a song's mono mix, which the music analyser reads everything but the
// loudness from, and its separation into sustained and struck parts; never included outside
// src/platform/music/.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

namespace tavo {
class RealFft;
}

namespace tavo::MusicAnalyzer::detail {

constexpr double kPi = std::numbers::pi;
constexpr int kFps = 100;  // analysis frames per second

inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

inline double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

inline double toDb(double power) {
    return power > 0 ? 10 * std::log10(power) : -std::numeric_limits<double>::infinity();
}

struct Bands {
    int count = 0;
    std::vector<int> firstBin, endBin;  // bin range of each band
    std::vector<double> centreHz;
};

struct Spectrum {
    int frames = 0;
    Bands bands;
    std::vector<float> power;    // frames × bands
    std::vector<float> chroma;   // frames × 12, each frame summing to 1 (or 0 in silence)
    std::vector<float> harmony;  // the same above the bass, where the chords are heard
    float at(int frame, int band) const { return power[static_cast<std::size_t>(frame) * bands.count + band]; }
};

// The spectrum built frame by frame as the song is read. Frame f is centred on the mono sample
// f × hop(), so it sees the samples from f × hop() - size() / 2 on (zeros outside the song); a
// song of N samples has N / hop() + 1 frames.
class SpectrumFrames {
public:
    explicit SpectrumFrames(int rate);
    ~SpectrumFrames();
    SpectrumFrames(const SpectrumFrames&) = delete;
    SpectrumFrames& operator=(const SpectrumFrames&) = delete;

    int size() const { return n_; }
    int hop() const { return hop_; }
    int frames() const { return s_.frames; }
    // The next frame from its size() samples.
    void add(const float* samples);
    Spectrum take() { return std::move(s_); }

private:
    int n_ = 0, hop_ = 0;
    Spectrum s_;
    std::vector<float> window_, bin_;
    float scale_ = 0;
    std::vector<int> pitchClass_;  // of every bin in the chroma range, -1 outside it
    int firstHarmonyBin_ = 0;
    std::unique_ptr<RealFft> fft_;
};

// Positive change of log energy per frame over the bands in [lowHz, highHz).
std::vector<double> onsetStrength(const Spectrum& s, const std::vector<float>& power, double lowHz, double highHz);

// Median-filter separation of the band energies: sustained sounds are steady along time, hits
// are flat along frequency.
struct Separation {
    std::vector<float> harmonicShare;  // frames × bands, 0..1
    std::vector<float> percussive;     // frames × bands, the power of the hits alone
};

Separation separate(const Spectrum& s);

}  // namespace tavo::MusicAnalyzer::detail
