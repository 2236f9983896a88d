/*
 * Turns the frames of a song into band powers and two sets of twelve pitch-class weights, then
 * splits the band powers into steady and struck parts. SpectrumFrames derives its frame size,
 * window, bands and pitch table from the sample rate; each add() transforms one frame and appends
 * a row to the tables, so frames must come in song order, with take() last. The tables are flat, a
 * cell lying at frame × width + column. onsetStrength() and separate() work on the finished
 * tables, the latter spreading its median filters over several threads.
 */
#include "platform/music/music_spectrum.h"

#include "platform/fft/real_fft.h"
#include "platform/music/music_analyzer.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace tavo::MusicAnalyzer::detail {
namespace {

constexpr double kMinBandHz = 30;
constexpr double kMaxBandHz = 16000;
constexpr double kHarmonyLowHz = 260;  // chords are told apart above the bass line

// Splits the bins into adjoining half-open ranges, each about an eighth of an octave wide. At
// 44100 Hz with 2048 points a bin is 21.5 Hz, so the bands start at bin 1, are one bin wide up to
// bin 16, and widen to two bins from bin 17 (17 × 1.09 rounds to 19).
Bands makeBands(int fftSize, int rate) {
    Bands b;
    const double binHz = static_cast<double>(rate) / fftSize;
    // Low sample rates end below kMaxBandHz: at 16000 Hz the limit is 0.95 × 8000 = 7600 Hz.
    const int top = std::min(fftSize / 2, static_cast<int>(std::min(kMaxBandHz, 0.95 * rate / 2) / binHz));
    int k = std::max(1, static_cast<int>(std::lround(kMinBandHz / binHz)));
    const double ratio = std::pow(2.0, 1.0 / 8);
    while (k < top) {
        // Without the k + 1 the loop would never end: 5 × 1.09 rounds back to 5.
        int next = std::min(top, std::max(k + 1, static_cast<int>(std::lround(k * ratio))));
        b.firstBin.push_back(k);
        b.endBin.push_back(next);
        // endBin is exclusive, hence the - 1: bins 17 and 18 have their centre at 17.5.
        b.centreHz.push_back(0.5 * (k + next - 1) * binHz);
        k = next;
    }
    b.count = static_cast<int>(b.firstBin.size());
    return b;
}

// Running median of `in` (length n, stride `stride`) over a window of 2 × half + 1, fewer at the
// ends, where the upper of the two middle values is taken. The window is kept sorted as it slides,
// one value leaving and one joining at each step, which is several times cheaper than selecting
// the median of each window afresh.
void medianFilter(const float* in, float* out, int n, int stride, int half, std::vector<float>& window) {
    auto value = [&](int j) { return in[static_cast<std::size_t>(j) * stride]; };
    // The caller lends the window so that its memory is reused from one row to the next.
    window.clear();
    int from = 0, to = 0;  // the window holds in[from, to)
    for (int i = 0; i < n; ++i) {
        for (const int end = std::min(n, i + half + 1); to < end; ++to)
            window.insert(std::upper_bound(window.begin(), window.end(), value(to)), value(to));
        // Leaving values are read from `in` a second time, so `out` must not overlap it.
        for (const int start = std::max(0, i - half); from < start; ++from) {
            const auto leaving = std::lower_bound(window.begin(), window.end(), value(from));
            // Only a value that compares with nothing (NaN) is not found; the window stays in bounds.
            window.erase(leaving == window.end() ? leaving - 1 : leaving);
        }
        out[static_cast<std::size_t>(i) * stride] = window[window.size() / 2];
    }
}

// Runs work(from, to) over [0, n) in shares, one a core, where n is large enough to be worth it.
template <typename Work>
void inShares(int n, int least, const Work& work) {
    // hardware_concurrency() may return 0, which the clamp turns into one share. With n = 5000 and
    // least = 2000 there are at most two shares.
    const int parts = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, std::max(1, n / least));
    auto start = [&](int part) { return static_cast<int>(static_cast<long long>(n) * part / parts); };
    std::vector<std::thread> helpers;
    for (int part = 1; part < parts; ++part) helpers.emplace_back(work, start(part), start(part + 1));
    // The calling thread takes the first share itself. Shares run at the same time, so `work` may
    // write only to cells of its own range.
    work(0, start(1));
    for (auto& h : helpers) h.join();
}

}  // namespace

SpectrumFrames::SpectrumFrames(int rate) {
    // Doubles up to the first power of two that spans at least 40 ms: 44100 Hz asks for 1764
    // samples and gets 2048.
    n_ = 256;
    while (n_ < 0.04 * rate) n_ *= 2;
    hop_ = std::max(1, static_cast<int>(std::lround(static_cast<double>(rate) / kFps)));
    s_.bands = makeBands(n_, rate);

    window_.resize(static_cast<std::size_t>(n_));
    double windowSum = 0;
    for (int i = 0; i < n_; ++i) {
        window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * i / n_));
        windowSum += window_[i];
    }
    // Power of a full-scale sine comes out near 1 whatever the frame size.
    scale_ = static_cast<float>(4.0 / (windowSum * windowSum));

    // Pitch class of every bin in the chroma range, -1 outside it.
    const double binHz = static_cast<double>(rate) / n_;
    pitchClass_.assign(static_cast<std::size_t>(n_ / 2 + 1), -1);
    for (int k = 1; k <= n_ / 2; ++k) {
        double f = k * binHz;
        if (f < 80 || f > 5000) continue;
        // 440 Hz gives note 69 and class 9, so class 0 is C.
        int midi = static_cast<int>(std::lround(69 + 12 * std::log2(f / 440)));
        pitchClass_[k] = ((midi % 12) + 12) % 12;
    }
    firstHarmonyBin_ = static_cast<int>(std::ceil(kHarmonyLowHz / binHz));
    try {
        fft_ = std::make_unique<RealFft>(n_);
    } catch (const FftError& e) {
        throw MusicError(e.what());
    }
    bin_.resize(static_cast<std::size_t>(n_ / 2 + 1));
}

// Defined here, where RealFft is a complete type, as the unique_ptr in the header needs to delete
// it.
SpectrumFrames::~SpectrumFrames() = default;

void SpectrumFrames::add(const float* samples) {
    // Both spans are taken before run() and used around it, so run() has to work in these same
    // buffers.
    const std::span<float> in = fft_->input();
    const std::span<const std::complex<float>> out = fft_->output();
    for (int i = 0; i < n_; ++i) in[i] = samples[i] * window_[i];
    fft_->run();
    for (int k = 0; k <= n_ / 2; ++k)
        bin_[k] = (out[k].real() * out[k].real() + out[k].imag() * out[k].imag()) * scale_;
    const int bands = s_.bands.count;
    // All three tables grow before any row pointer is taken, because growing may move their
    // storage.
    s_.power.resize(s_.power.size() + static_cast<std::size_t>(bands), 0.f);
    s_.chroma.resize(s_.chroma.size() + 12, 0.f);
    s_.harmony.resize(s_.harmony.size() + 12, 0.f);
    const int f = s_.frames++;
    float* row = &s_.power[static_cast<std::size_t>(f) * bands];
    for (int b = 0; b < bands; ++b) {
        float sum = 0;
        for (int k = s_.bands.firstBin[b]; k < s_.bands.endBin[b]; ++k) sum += bin_[k];
        row[b] = sum;
    }
    float* c = &s_.chroma[static_cast<std::size_t>(f) * 12];
    float csum = 0;
    for (int k = 1; k <= n_ / 2; ++k)
        if (pitchClass_[k] >= 0) {
            // Magnitude rather than power, so that one loud partial does not drown the rest:
            // powers of 100 and 1 weigh 10 to 1.
            float m = std::sqrt(bin_[k]);
            c[pitchClass_[k]] += m;
            csum += m;
        }
    if (csum > 1e-6f)
        for (int p = 0; p < 12; ++p) c[p] /= csum;
    else
        std::fill(c, c + 12, 0.f);
    float* h = &s_.harmony[static_cast<std::size_t>(f) * 12];
    float hsum = 0;
    for (int k = firstHarmonyBin_; k <= n_ / 2; ++k)
        if (pitchClass_[k] >= 0) {
            float m = std::sqrt(bin_[k]);
            h[pitchClass_[k]] += m;
            hsum += m;
        }
    if (hsum > 1e-6f)
        for (int p = 0; p < 12; ++p) h[p] /= hsum;
}

std::vector<double> onsetStrength(const Spectrum& s, const std::vector<float>& power, double lowHz, double highHz) {
    double peak = 0;
    for (float v : power) peak = std::max(peak, static_cast<double>(v));
    // Scaling the loudest cell to 1e4 makes the result independent of the song's level. A cell at
    // the peak then has a log of 9.2, one at a ten-thousandth of it 0.7, and an all-zero song
    // gives zeros.
    const double gain = peak > 0 ? 1e4 / peak : 0;
    const int bands = s.bands.count;
    auto at = [&](int f, int b) { return static_cast<double>(power[static_cast<std::size_t>(f) * bands + b]); };
    std::vector<double> out(static_cast<std::size_t>(s.frames), 0.0);
    for (int f = 0; f < s.frames; ++f) {
        double sum = 0;
        for (int b = 0; b < bands; ++b) {
            if (s.bands.centreHz[b] < lowHz || s.bands.centreHz[b] >= highHz) continue;
            // The first frame is compared with silence, so a song that starts with sound has an
            // onset there.
            double before = f > 0 ? at(f - 1, b) : 0.0;
            double d = std::log1p(gain * at(f, b)) - std::log1p(gain * before);
            // Falling bands are left out, or a note dying away in one band would cancel a hit in
            // another.
            if (d > 0) sum += d;
        }
        out[f] = sum;
    }
    return out;
}

Separation separate(const Spectrum& s) {
    const int frames = s.frames, bands = s.bands.count;
    const std::size_t cells = static_cast<std::size_t>(frames) * bands;
    std::vector<float> harmonic(cells), percussive(cells);
    // Along time for the harmonic part, across the bands for the percussive one.
    inShares(bands, 1, [&](int from, int to) {
        std::vector<float> window;
        // A stride of `bands` walks one band through time, over a window of 41 frames or about 0.4
        // s. A short hit fills less than half of it and drops out of the median.
        for (int b = from; b < to; ++b) medianFilter(&s.power[b], &harmonic[b], frames, bands, kFps / 5, window);
    });
    inShares(frames, 2000, [&](int from, int to) {
        std::vector<float> window;
        for (int f = from; f < to; ++f)
            medianFilter(&s.power[static_cast<std::size_t>(f) * bands],
                         &percussive[static_cast<std::size_t>(f) * bands], bands, 1, 4, window);
    });
    Separation out;
    // The table holds the medians at first and is overwritten cell by cell with the shares, so h2
    // must be computed before the cell is written.
    out.harmonicShare = std::move(harmonic);
    for (std::size_t c = 0; c < cells; ++c) {
        const double h2 = static_cast<double>(out.harmonicShare[c]) * out.harmonicShare[c],
                     p2 = static_cast<double>(percussive[c]) * percussive[c];
        // Medians of 3 (steady) and 1 (struck) give a share of 9 / 10, leaving a tenth of the
        // power to the hits. Where both are zero the power is split evenly.
        const double mh = h2 + p2 > 0 ? h2 / (h2 + p2) : 0.5;
        out.harmonicShare[c] = static_cast<float>(mh);
        percussive[c] = static_cast<float>((1 - mh) * s.power[c]);
    }
    out.percussive = std::move(percussive);
    return out;
}

}  // namespace tavo::MusicAnalyzer::detail
