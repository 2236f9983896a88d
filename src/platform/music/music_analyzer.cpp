// The music analyser. One short-time spectrum of the mono mix at 100 frames per second, folded
// into about 60 bands (linear in the bass, eighth-octaves above), feeds everything but the
// loudness meter:
// - beats: onsets of three band families (kick and bass; snare, clap and chord attacks; hats),
//   each in units of its own spread. The tempo comes from the autocorrelation at a period and
//   its multiples; a dynamic-programming tracker follows the kicks and snares with the hats as
//   a faint guide; the level is doubled where kicks and snares fall as regularly between the
//   beats as on them; each stretch of music keeps the half-beat phase that its kicks and
//   snares confirm, so off-beat hats never carry the beat and an intro without kick takes the
//   phase of the music around it. Edges without a steady stroke (silence, noise) are trimmed,
//   and a song whose envelope shows no steady period has no rhythm. The tempo is a
//   least-squares line through the beat times;
// - bars: the 4/4 phase whose beats carry the kick and the change of harmony (chroma above
//   the bass, a bar before against a bar after), with the backbeat snare on two and four;
// - instruments: median-filter separation of the band energies into percussive and harmonic
//   parts, then drum = percussive energy, bass = harmonic energy below 250 Hz, vocal = harmonic
//   energy of the voice band, each against the song's own loud level;
// - sections and segments: beat-synchronous timbre, chroma and level features, a
//   self-similarity matrix and a checkerboard novelty curve read at the bar lines;
// - loudness: libebur128's momentary loudness every 100 ms.
#include "platform/music/music_analyzer.h"

#include "platform/fft/real_fft.h"

#include <aubio/aubio.h>
#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <numeric>
#include <span>

namespace tavo::MusicAnalyzer {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kFps = 100;      // analysis frames per second
constexpr double kSlot = 0.1;  // instrument activity step
constexpr double kMinBandHz = 30;
constexpr double kMaxBandHz = 16000;
constexpr double kLowBandHz = 150;  // where kick and bass roots live
constexpr double kBassTopHz = 250;
constexpr double kVoiceLowHz = 300, kVoiceHighHz = 3400;
constexpr double kHarmonyLowHz = 260;                      // chords are told apart above the bass line
constexpr double kHatBandHz = 2000;                        // above: hats and cymbals, which subdivide the beat
constexpr double kHatWeight = 0.1;                         // their share in what the beat tracker follows…
constexpr double kHatTempoWeight = 0.3;                    // …and in what the tempo is measured on
constexpr double kPreferredBpm = 100;                      // where a beat is sought when two levels tie
constexpr double kFastestBpm = 185, kSlowestBpm = 55;      // the beat is sought between these
constexpr double kMinClarity = 0.1;                        // below: no steady pulse (noise, speech, silence)
constexpr double kAttackFloor = 1.0;                       // an attack stands this many spreads above nothing
constexpr double kWeakShare = 0.2;                         // an edge beat standing out less than this is trimmed
constexpr double kSnareTopHz = 6000;                       // above: hats alone
constexpr double kStruckLowWeight = 0.5;                   // the kick's share in where the beat falls
constexpr double kPhaseChangePrice = 4;                    // against a beat's usual strength
constexpr double kChangeWeight = 1.5, kSnareWeight = 0.5;  // downbeat cues against the kick

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

double toDb(double power) { return power > 0 ? 10 * std::log10(power) : -std::numeric_limits<double>::infinity(); }

// ---------------------------------------------------------------------------------------------
// Spectrum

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

Bands makeBands(int fftSize, int rate) {
    Bands b;
    const double binHz = static_cast<double>(rate) / fftSize;
    const int top = std::min(fftSize / 2, static_cast<int>(std::min(kMaxBandHz, 0.95 * rate / 2) / binHz));
    int k = std::max(1, static_cast<int>(std::lround(kMinBandHz / binHz)));
    const double ratio = std::pow(2.0, 1.0 / 8);
    while (k < top) {
        int next = std::min(top, std::max(k + 1, static_cast<int>(std::lround(k * ratio))));
        b.firstBin.push_back(k);
        b.endBin.push_back(next);
        b.centreHz.push_back(0.5 * (k + next - 1) * binHz);
        k = next;
    }
    b.count = static_cast<int>(b.firstBin.size());
    return b;
}

Spectrum spectrum(const std::vector<float>& mono, int rate) {
    int n = 256;
    while (n < 0.04 * rate) n *= 2;
    const int hop = std::max(1, static_cast<int>(std::lround(static_cast<double>(rate) / kFps)));
    Spectrum s;
    s.bands = makeBands(n, rate);
    s.frames = static_cast<int>(mono.size() / static_cast<std::size_t>(hop)) + 1;
    s.power.assign(static_cast<std::size_t>(s.frames) * s.bands.count, 0.f);
    s.chroma.assign(static_cast<std::size_t>(s.frames) * 12, 0.f);
    s.harmony.assign(static_cast<std::size_t>(s.frames) * 12, 0.f);

    std::vector<float> window(static_cast<std::size_t>(n));
    double windowSum = 0;
    for (int i = 0; i < n; ++i) {
        window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * i / n));
        windowSum += window[i];
    }
    // Power of a full-scale sine comes out near 1 whatever the frame size.
    const float scale = static_cast<float>(4.0 / (windowSum * windowSum));

    // Pitch class of every bin in the chroma range, -1 outside it.
    const double binHz = static_cast<double>(rate) / n;
    std::vector<int> pitchClass(static_cast<std::size_t>(n / 2 + 1), -1);
    for (int k = 1; k <= n / 2; ++k) {
        double f = k * binHz;
        if (f < 80 || f > 5000) continue;
        int midi = static_cast<int>(std::lround(69 + 12 * std::log2(f / 440)));
        pitchClass[k] = ((midi % 12) + 12) % 12;
    }
    const int firstHarmonyBin = static_cast<int>(std::ceil(kHarmonyLowHz / binHz));

    RealFft fft = [n]() -> RealFft {
        try {
            return RealFft(n);
        } catch (const FftError& e) {
            throw MusicError(e.what());
        }
    }();
    const std::span<float> in = fft.input();
    const std::span<const std::complex<float>> out = fft.output();

    std::vector<float> bin(static_cast<std::size_t>(n / 2 + 1));
    const long long total = static_cast<long long>(mono.size());
    for (int f = 0; f < s.frames; ++f) {
        const long long start = static_cast<long long>(f) * hop - n / 2;  // frame centred on f / fps
        for (int i = 0; i < n; ++i) {
            long long j = start + i;
            in[i] = (j >= 0 && j < total) ? mono[static_cast<std::size_t>(j)] * window[i] : 0.f;
        }
        fft.run();
        for (int k = 0; k <= n / 2; ++k)
            bin[k] = (out[k].real() * out[k].real() + out[k].imag() * out[k].imag()) * scale;
        float* row = &s.power[static_cast<std::size_t>(f) * s.bands.count];
        for (int b = 0; b < s.bands.count; ++b) {
            float sum = 0;
            for (int k = s.bands.firstBin[b]; k < s.bands.endBin[b]; ++k) sum += bin[k];
            row[b] = sum;
        }
        float* c = &s.chroma[static_cast<std::size_t>(f) * 12];
        float csum = 0;
        for (int k = 1; k <= n / 2; ++k)
            if (pitchClass[k] >= 0) {
                float m = std::sqrt(bin[k]);
                c[pitchClass[k]] += m;
                csum += m;
            }
        if (csum > 1e-6f)
            for (int p = 0; p < 12; ++p) c[p] /= csum;
        else
            std::fill(c, c + 12, 0.f);
        float* h = &s.harmony[static_cast<std::size_t>(f) * 12];
        float hsum = 0;
        for (int k = firstHarmonyBin; k <= n / 2; ++k)
            if (pitchClass[k] >= 0) {
                float m = std::sqrt(bin[k]);
                h[pitchClass[k]] += m;
                hsum += m;
            }
        if (hsum > 1e-6f)
            for (int p = 0; p < 12; ++p) h[p] /= hsum;
    }
    return s;
}

// Positive change of log energy per frame over the bands in [lowHz, highHz).
std::vector<double> onsetStrength(const Spectrum& s, const std::vector<float>& power, double lowHz, double highHz) {
    double peak = 0;
    for (float v : power) peak = std::max(peak, static_cast<double>(v));
    const double gain = peak > 0 ? 1e4 / peak : 0;
    const int bands = s.bands.count;
    auto at = [&](int f, int b) { return static_cast<double>(power[static_cast<std::size_t>(f) * bands + b]); };
    std::vector<double> out(static_cast<std::size_t>(s.frames), 0.0);
    for (int f = 0; f < s.frames; ++f) {
        double sum = 0;
        for (int b = 0; b < bands; ++b) {
            if (s.bands.centreHz[b] < lowHz || s.bands.centreHz[b] >= highHz) continue;
            double before = f > 0 ? at(f - 1, b) : 0.0;
            double d = std::log1p(gain * at(f, b)) - std::log1p(gain * before);
            if (d > 0) sum += d;
        }
        out[f] = sum;
    }
    return out;
}

// Running median of `in` (length n, stride `stride`) over a window of 2 × half + 1.
void medianFilter(const float* in, float* out, int n, int stride, int half, std::vector<float>& scratch) {
    for (int i = 0; i < n; ++i) {
        int a = std::max(0, i - half), b = std::min(n, i + half + 1);
        scratch.clear();
        for (int j = a; j < b; ++j) scratch.push_back(in[static_cast<std::size_t>(j) * stride]);
        auto mid = scratch.begin() + static_cast<long>(scratch.size() / 2);
        std::nth_element(scratch.begin(), mid, scratch.end());
        out[static_cast<std::size_t>(i) * stride] = *mid;
    }
}

// Median-filter separation of the band energies: sustained sounds are steady along time, hits
// are flat along frequency.
struct Separation {
    std::vector<float> harmonicShare;  // frames × bands, 0..1
    std::vector<float> percussive;     // frames × bands, the power of the hits alone
};

Separation separate(const Spectrum& s) {
    const int frames = s.frames, bands = s.bands.count;
    const std::size_t cells = static_cast<std::size_t>(frames) * bands;
    std::vector<float> harmonic(cells), percussive(cells), scratch;
    for (int b = 0; b < bands; ++b) medianFilter(&s.power[b], &harmonic[b], frames, bands, kFps / 5, scratch);
    for (int f = 0; f < frames; ++f)
        medianFilter(&s.power[static_cast<std::size_t>(f) * bands], &percussive[static_cast<std::size_t>(f) * bands],
                     bands, 1, 4, scratch);
    Separation out;
    out.harmonicShare = std::move(harmonic);
    for (std::size_t c = 0; c < cells; ++c) {
        const double h2 = static_cast<double>(out.harmonicShare[c]) * out.harmonicShare[c],
                     p2 = static_cast<double>(percussive[c]) * percussive[c];
        const double mh = h2 + p2 > 0 ? h2 / (h2 + p2) : 0.5;
        out.harmonicShare[c] = static_cast<float>(mh);
        percussive[c] = static_cast<float>((1 - mh) * s.power[c]);
    }
    out.percussive = std::move(percussive);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Beats and bars

// Onset envelope of the whole song: aubio's spectral-flux onset descriptor, one value per
// analysis frame (the hop is 1 / kFps s, so index = time × kFps).
std::vector<double> onsetEnvelope(const std::vector<float>& mono, int rate) {
    const uint_t hop = static_cast<uint_t>(std::lround(static_cast<double>(rate) / kFps));
    uint_t win = 256;
    while (win < 2 * hop) win *= 2;
    std::unique_ptr<aubio_onset_t, void (*)(aubio_onset_t*)> onset(
        new_aubio_onset("specflux", win, hop, static_cast<uint_t>(rate)), del_aubio_onset);
    if (!onset) throw MusicError("cannot start the onset detector");
    std::unique_ptr<fvec_t, void (*)(fvec_t*)> in(new_fvec(hop), del_fvec), out(new_fvec(1), del_fvec);
    std::vector<double> env;
    // aubio's descriptor of a hop describes the window that ends with it; starting half a
    // window less one hop early puts each onset's peak on the frame of the onset.
    const long long lead = static_cast<long long>(win / 2) - hop;
    for (long long at = -lead; at < static_cast<long long>(mono.size()); at += hop) {
        for (uint_t i = 0; i < hop; ++i) {
            long long j = at + i;
            in->data[i] = (j >= 0 && j < static_cast<long long>(mono.size())) ? mono[static_cast<std::size_t>(j)] : 0.f;
        }
        aubio_onset_do(onset.get(), in.get(), out.get());
        env.push_back(aubio_onset_get_descriptor(onset.get()));
    }
    return env;
}

struct Tempo {
    double period = 0;   // frames
    double clarity = 0;  // the autocorrelation at the period against that at lag 0
};

// Beat period in frames. A period is scored by the envelope's autocorrelation at it and at its
// first multiples (a true beat repeats at two, three and four beats as well, where a passing
// coincidence does not), weighted towards 100 beats per minute so that half and double tempo
// lose ties; refined between lags by a parabola.
Tempo beatPeriod(const std::vector<double>& env) {
    const int minLag = static_cast<int>(kFps * 60 / kFastestBpm),
              maxLag = static_cast<int>(kFps * 60 / kSlowestBpm) + 1;
    const int n = static_cast<int>(env.size());
    // Up to four multiples, as far as the song is long enough to show them.
    const int multiples = std::min(4, n / (2 * (maxLag + 2)));
    if (multiples < 1) return {};
    const int top = multiples * (maxLag + 1) + 1;
    // Against its own mean the envelope's periodicity stands out from its level.
    const double mean = std::accumulate(env.begin(), env.end(), 0.0) / n;
    std::vector<double> centred(env.size());
    for (int i = 0; i < n; ++i) centred[i] = env[i] - mean;
    std::vector<double> acf(static_cast<std::size_t>(top + 1), 0.0);
    for (int lag = 0; lag <= top; ++lag) {
        double s = 0;
        for (int i = lag; i < n; ++i) s += centred[i] * centred[i - lag];
        acf[lag] = s / (n - lag);
    }
    if (!(acf[0] > 0)) return {};
    auto at = [&](double lag) {
        const int i = static_cast<int>(lag);
        const double f = lag - i;
        return acf[i] * (1 - f) + acf[i + 1] * f;
    };
    auto comb = [&](double lag) {
        double s = 0;
        for (int k = 1; k <= multiples; ++k) s += at(k * lag);
        return s / multiples / acf[0];
    };
    // The peaks of the multiples are sharp, so the period is sought in tenths of a frame.
    constexpr double kStep = 0.1;
    const int steps = static_cast<int>((maxLag - minLag) / kStep);
    std::vector<double> score(static_cast<std::size_t>(steps + 1));
    for (int i = 0; i <= steps; ++i) {
        const double lag = minLag + i * kStep;
        const double octaves = std::log2(60.0 * kFps / lag / kPreferredBpm);
        score[i] = comb(lag) * std::exp(-0.5 * octaves * octaves / (0.9 * 0.9));
    }
    const int best = static_cast<int>(std::max_element(score.begin(), score.end()) - score.begin());
    if (!(score[best] > 0)) return {};
    const double period = minLag + best * kStep;
    return {period, comb(period)};
}

// Beat frames by dynamic programming: each beat adds its onset strength and pays for any
// departure of its distance from the previous beat from the period.
std::vector<int> trackBeats(std::vector<double> env, double period) {
    const int n = static_cast<int>(env.size());
    // In units of its own spread, so the tightness means the same in any song.
    double mean = std::accumulate(env.begin(), env.end(), 0.0) / n, var = 0;
    for (double v : env) var += (v - mean) * (v - mean);
    const double sd = std::sqrt(var / n);
    for (double& v : env) v = sd > 0 ? v / sd : 0;
    std::vector<double> score(static_cast<std::size_t>(n), 0.0);
    std::vector<int> back(static_cast<std::size_t>(n), -1);
    constexpr double kTightness = 100;
    const int lo = static_cast<int>(std::floor(period / 2)), hi = static_cast<int>(std::ceil(period * 2));
    for (int t = 0; t < n; ++t) {
        double best = 0;
        int from = -1;
        for (int tau = t - hi; tau <= t - lo; ++tau) {
            if (tau < 0) continue;
            double d = std::log((t - tau) / period);
            double s = score[tau] - kTightness * d * d;
            if (from < 0 || s > best) {
                best = s;
                from = tau;
            }
        }
        score[t] = env[t] + (from >= 0 ? std::max(best, 0.0) : 0.0);
        back[t] = from >= 0 && best > 0 ? from : -1;
    }
    // Start from the best-scoring frame of the last period.
    int t = n - 1;
    for (int i = std::max(0, n - static_cast<int>(period)); i < n; ++i)
        if (score[i] > score[t]) t = i;
    std::vector<int> beats;
    for (; t >= 0; t = back[t]) beats.push_back(t);
    std::reverse(beats.begin(), beats.end());
    return beats;
}

// Onset strength of the three band families that make a beat, each in units of its own spread
// over the song so that no family wins by its band count or level.
struct Pulse {
    std::vector<double> low;     // kick and bass
    std::vector<double> mid;     // snare, clap, chord attacks
    std::vector<double> high;    // hats and cymbals
    std::vector<double> drive;   // low + mid: what places the beat; hats only subdivide it
    std::vector<double> all;     // drive and a little of the hats: what the tracker follows
    std::vector<double> tempo;   // drive and more of the hats, whose subdivisions show the beat
    std::vector<double> attack;  // aubio's whole-band onset envelope: where sound starts
    std::vector<double> struck;  // kick and snare strokes alone, without the notes of bass and chords
};

std::vector<double> inOwnSpread(std::vector<double> v) {
    double sum = 0, sq = 0;
    for (double x : v) sum += x, sq += x * x;
    const double n = static_cast<double>(std::max<std::size_t>(1, v.size()));
    const double sd = std::sqrt(std::max(0.0, sq / n - (sum / n) * (sum / n)));
    for (double& x : v) x = sd > 0 ? x / sd : 0;
    return v;
}

Pulse pulse(const Spectrum& s, const Separation& parts, std::vector<double> attack) {
    Pulse p;
    p.low = inOwnSpread(onsetStrength(s, s.power, 0, kLowBandHz));
    p.mid = inOwnSpread(onsetStrength(s, s.power, kLowBandHz, kHatBandHz));
    p.high = inOwnSpread(onsetStrength(s, s.power, kHatBandHz, 1e9));
    // A bass line on the off-beat starts notes as sharply as the kick does; only the drums'
    // strokes, flat across the bands where a note is narrow, say where the beat is.
    auto low = inOwnSpread(onsetStrength(s, parts.percussive, 0, kLowBandHz));
    auto mid = inOwnSpread(onsetStrength(s, parts.percussive, kLowBandHz, kHatBandHz));
    p.struck.resize(low.size());
    // The snare's noise reaches far above the bass, though not as high as the hats (which run
    // on the off-beats of a house groove); the kick's low band is shared with the bass and
    // counts for less.
    auto high = inOwnSpread(onsetStrength(s, parts.percussive, kHatBandHz, kSnareTopHz));
    for (std::size_t i = 0; i < low.size(); ++i) p.struck[i] = kStruckLowWeight * low[i] + mid[i] + high[i];
    const std::size_t n = std::min(p.low.size(), attack.size());
    p.drive.resize(n);
    p.all.resize(n);
    p.tempo.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        p.drive[i] = p.low[i] + p.mid[i];
        p.all[i] = p.drive[i] + kHatWeight * p.high[i];
        p.tempo[i] = p.drive[i] + kHatTempoWeight * p.high[i];
    }
    p.struck.resize(n);
    attack.resize(n);
    p.attack = inOwnSpread(std::move(attack));
    return p;
}

// Largest value of `env` within `reach` frames of time t (seconds).
double peakNear(const std::vector<double>& env, double t, int reach) {
    const int c = static_cast<int>(std::lround(t * kFps));
    double best = 0;
    for (int f = std::max(0, c - reach); f <= std::min(static_cast<int>(env.size()) - 1, c + reach); ++f)
        best = std::max(best, env[f]);
    return best;
}

// Frame of the largest value of `env` within `reach` frames of frame c; c itself when nothing
// there stands above `floor`.
int snapTo(const std::vector<double>& env, int c, int reach, double floor) {
    int best = c;
    double value = floor;
    for (int f = std::max(0, c - reach); f <= std::min(static_cast<int>(env.size()) - 1, c + reach); ++f)
        if (env[f] > value) {
            value = env[f];
            best = f;
        }
    return best;
}

// The local beat length (frames) at each beat: the median of the nearby beat distances.
std::vector<double> localPeriods(const std::vector<int>& frames, double period) {
    std::vector<double> out(frames.size(), period);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        std::vector<double> d;
        for (std::size_t j = i >= 3 ? i - 3 : 0; j + 1 < frames.size() && j < i + 3; ++j) {
            double gap = frames[j + 1] - frames[j];
            if (gap > 0.7 * period && gap < 1.4 * period) d.push_back(gap);
        }
        if (!d.empty()) out[i] = median(d);
    }
    return out;
}

// Whether the beat is twice as fast as the tracked level: the kicks and snares fall as
// regularly between the tracked beats as on them (a kick on every beat, a backbeat snare). What
// counts is how many places are struck, so a syncopated kick now and then does not make the
// beat faster; hats count for nothing here, as they run in eighths or sixteenths whatever the
// beat.
bool twiceAsFast(const std::vector<int>& frames, const Pulse& p, double period) {
    if (frames.size() < 8 || 60.0 * kFps / period * 2 > kFastestBpm) return false;
    const auto local = localPeriods(frames, period);
    std::vector<double> on, between;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const double t = static_cast<double>(frames[i]) / kFps;
        on.push_back(peakNear(p.drive, t, 3));
        between.push_back(peakNear(p.drive, t + 0.5 * local[i] / kFps, 3));
    }
    const double struck = 0.3 * percentile(on, 0.75);
    auto share = [&](const std::vector<double>& v) {
        return static_cast<double>(std::count_if(v.begin(), v.end(), [&](double x) { return x > struck; })) /
               static_cast<double>(v.size());
    };
    const double a = share(on), b = share(between);
    return struck > 0 && b >= 0.7 * a;
}

// The tracker follows whatever onsets are strongest; where those are off-beat hats (a house
// intro, the hats between the kicks) it sits half a beat off. Each beat either stays or moves
// half a beat on, whichever carries the kicks and snares, with a price for every change so a
// stretch without them (an intro of hats alone) keeps the phase the music around it confirms.
std::vector<int> beatsOnThePulse(const std::vector<int>& frames, const Pulse& p, double period) {
    const std::size_t n = frames.size();
    if (n < 2) return frames;
    const auto local = localPeriods(frames, period);
    std::vector<double> stay(n), move(n), larger;
    std::vector<int> moved(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(frames[i]) / kFps;
        moved[i] = static_cast<int>(std::lround(frames[i] + 0.5 * local[i]));
        stay[i] = peakNear(p.struck, t, 3);
        move[i] = peakNear(p.struck, static_cast<double>(moved[i]) / kFps, 3);
    }
    // A phase belongs to a stretch of music, not to one beat: each beat is judged by the two
    // bars around it, so a syncopated kick between the beats does not pull one beat over.
    std::vector<double> stayNear(n, 0.0), moveNear(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i >= 4 ? i - 4 : 0; j < std::min(n, i + 4); ++j) {
            stayNear[i] += stay[j];
            moveNear[i] += move[j];
        }
        larger.push_back(std::max(stayNear[i], moveNear[i]));
    }
    stay = std::move(stayNear);
    move = std::move(moveNear);
    // A phase holds for a part of the song: it changes only where a stretch of several bars
    // says so, never for a fill.
    const double price = kPhaseChangePrice * median(larger);
    // Viterbi over the two states.
    std::vector<std::array<double, 2>> score(n);
    std::vector<std::array<int, 2>> from(n);
    score[0] = {stay[0], move[0]};
    for (std::size_t i = 1; i < n; ++i)
        for (int s = 0; s < 2; ++s) {
            const double keep = score[i - 1][s], change = score[i - 1][1 - s] - price;
            from[i][s] = keep >= change ? s : 1 - s;
            score[i][s] = std::max(keep, change) + (s ? move[i] : stay[i]);
        }
    std::vector<int> state(n);
    state[n - 1] = score[n - 1][1] > score[n - 1][0] ? 1 : 0;
    for (std::size_t i = n - 1; i > 0; --i) state[i - 1] = from[i][state[i]];

    std::vector<std::pair<int, double>> placed;  // frame, its kick and snare strength
    for (std::size_t i = 0; i < n; ++i) {
        if (!state[i]) {
            placed.push_back({frames[i], stay[i]});
            continue;
        }
        // A moved beat lands on the attack nearest to where it should be, if there is one.
        const int f = snapTo(p.drive, moved[i], 3, 1.0);
        placed.push_back({f, move[i]});
    }
    std::sort(placed.begin(), placed.end());
    // Where the phase changes, two beats may land on one; keep the stronger.
    std::vector<std::pair<int, double>> kept;
    for (const auto& b : placed) {
        if (!kept.empty() && b.first - kept.back().first < 0.6 * period) {
            if (b.second > kept.back().second) kept.back() = b;
            continue;
        }
        kept.push_back(b);
    }
    // …or leave a beat and a half between two: fill it evenly.
    std::vector<int> out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) {
            const double gap = kept[i].first - kept[i - 1].first;
            const int missing = static_cast<int>(std::lround(gap / period)) - 1;
            for (int k = 1; k <= missing; ++k)
                out.push_back(static_cast<int>(std::lround(kept[i - 1].first + gap * k / (missing + 1))));
        }
        out.push_back(kept[i].first);
    }
    return out;
}

// The time of a beat: on the attack within 20 ms of its frame when there is one (the tracker's
// band envelopes rise a little before the sound does), placed between frames by a parabola.
double onTheAttack(const std::vector<double>& attack, int frame) {
    const int last = static_cast<int>(attack.size()) - 1;
    if (last < 2) return static_cast<double>(frame) / kFps;
    const int f = std::clamp(snapTo(attack, std::clamp(frame, 0, last), 2, kAttackFloor), 1, last - 1);
    const double a = attack[f - 1], b = attack[f], c = attack[f + 1];
    if (!(b > kAttackFloor && b >= a && b >= c)) return static_cast<double>(frame) / kFps;
    const double denom = a - 2 * b + c;
    const double shift = denom < 0 ? std::clamp(0.5 * (a - c) / denom, -0.5, 0.5) : 0.0;
    return (f + shift) / kFps;
}

struct Line {
    double offset = 0, period = 0;
};

// Least-squares line t = offset + period × index through the beat times.
Line fitLine(const std::vector<double>& t, const std::vector<long>& index) {
    const double n = static_cast<double>(t.size());
    const double mx = std::accumulate(index.begin(), index.end(), 0.0) / n;
    const double my = std::accumulate(t.begin(), t.end(), 0.0) / n;
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        double x = static_cast<double>(index[i]);
        sxy += (x - mx) * (t[i] - my);
        sxx += (x - mx) * (x - mx);
    }
    Line l;
    l.period = sxx > 0 ? sxy / sxx : 0;
    l.offset = my - l.period * mx;
    return l;
}

struct Grid {
    std::vector<double> beats;
    std::vector<long> index;  // place of each beat on the grid; silences leave gaps
    double period = 0;        // seconds, from the fit
};

// Beats of the song, kept where there is sound: the tracker runs on through silences and the
// ringing end of a song, where it has no onset to stand on. Nothing comes back when the song
// has no steady pulse.
Grid findBeats(const Pulse& p, const std::vector<double>& frameDb) {
    Grid g;
    const Tempo tempo = beatPeriod(p.tempo);
    if (!(tempo.period > 0) || tempo.clarity < kMinClarity) return g;
    double period = tempo.period;
    auto frames = trackBeats(p.all, period);
    if (twiceAsFast(frames, p, period)) {
        period /= 2;
        frames = trackBeats(p.all, period);
    }
    frames = beatsOnThePulse(frames, p, period);

    std::vector<double> dbs;
    for (double d : frameDb)
        if (std::isfinite(d)) dbs.push_back(d);
    const double floor = percentile(dbs, 0.95) - 45;
    const int last = static_cast<int>(std::min(frameDb.size(), p.all.size())) - 1;
    auto sounding = [&](int f) {
        for (int i = std::max(0, f - 5); i <= std::min(last, f + 5); ++i)
            if (frameDb[i] > floor) return true;
        return false;
    };
    // How far the strongest attack within half a beat stands above the level there: steady
    // noise has attacks everywhere and none that stands out.
    const int half = std::max(1, static_cast<int>(period / 2));
    auto salience = [&](int f) {
        std::vector<double> around;
        for (int i = std::max(0, f - half); i <= std::min(last, f + half); ++i) around.push_back(p.attack[i]);
        if (around.empty()) return 0.0;
        const double top = *std::max_element(around.begin(), around.end());
        return top - median(std::move(around));
    };
    std::vector<double> sal;
    for (int f : frames) sal.push_back(salience(std::min(f, last)));
    const double weak = kWeakShare * median(sal);
    // The music starts with the first run of four beats of which at least two stand out (a
    // sparse tune may leave every other beat bare), and ends with the last such run: a lone
    // attack (the click of a recording starting) is not yet a beat.
    const std::size_t run = 4;
    auto standsOut = [&](std::size_t from, int step) {
        std::size_t count = 0;
        for (std::size_t k = 0; k < run; ++k) {
            const long i = static_cast<long>(from) + step * static_cast<long>(k);
            if (i < 0 || i >= static_cast<long>(sal.size())) return false;
            if (sal[static_cast<std::size_t>(i)] > weak) ++count;
        }
        return count >= run / 2;
    };
    // The first and last beat themselves are struck, not just near a stroke: a song's ringing
    // end is no beat.
    std::vector<double> strokes;
    for (int f : frames) strokes.push_back(peakNear(p.attack, static_cast<double>(f) / kFps, 3));
    const double faint = kWeakShare * median(strokes);
    std::size_t first = 0, end = frames.size();
    while (first < end && !(standsOut(first, 1) && strokes[first] > faint)) ++first;
    while (end > first && !(standsOut(end - 1, -1) && strokes[end - 1] > faint)) --end;

    long at = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i > 0) at += std::max(1L, std::lround((frames[i] - frames[i - 1]) / period));
        if (i < first || i >= end || !sounding(std::min(frames[i], last))) continue;
        g.beats.push_back(onTheAttack(p.attack, frames[i]));
        g.index.push_back(at);
    }
    if (g.beats.size() < 4) return {};
    g.period = fitLine(g.beats, g.index).period;
    return g;
}

// Index (0..3) of the beats that start bars. The one carries the kick and the change of
// harmony; the snare falls on two and four. Each cue is taken against its own mean, so a song
// with a kick on every beat is led by its chords, and a song without chords by its kick.
int downbeatPhase(const Grid& grid, const Pulse& p, const Spectrum& s) {
    const std::size_t n = grid.beats.size();
    std::vector<double> kick(n), snare(n), change(n, 0.0);
    std::vector<std::array<double, 12>> chroma(n);
    for (std::size_t i = 0; i < n; ++i) {
        kick[i] = peakNear(p.low, grid.beats[i], 3);
        snare[i] = peakNear(p.mid, grid.beats[i], 3);
        const int a = std::clamp(static_cast<int>(std::lround(grid.beats[i] * kFps)), 0, s.frames - 1);
        const int b = i + 1 < n ? std::clamp(static_cast<int>(std::lround(grid.beats[i + 1] * kFps)), a + 1, s.frames)
                                : std::min(s.frames, a + static_cast<int>(grid.period * kFps));
        chroma[i].fill(0);
        for (int f = a; f < b; ++f)
            for (int c = 0; c < 12; ++c) chroma[i][c] += s.harmony[static_cast<std::size_t>(f) * 12 + c];
    }
    // Harmony is compared over a bar before the beat and a bar after it, so a walking bass or
    // a passing chord inside the bar does not look like the change of bar.
    constexpr std::size_t kSide = 4;
    for (std::size_t i = kSide; i + kSide <= n; ++i) {
        if (grid.index[i + kSide - 1] - grid.index[i - kSide] != static_cast<long>(2 * kSide - 1)) continue;
        std::array<double, 12> before{}, after{};
        for (std::size_t k = 0; k < kSide; ++k)
            for (int c = 0; c < 12; ++c) {
                before[c] += chroma[i - 1 - k][c];
                after[c] += chroma[i + k][c];
            }
        double dot = 0, na = 0, nb = 0;
        for (int c = 0; c < 12; ++c) {
            dot += before[c] * after[c];
            na += before[c] * before[c];
            nb += after[c] * after[c];
        }
        if (na > 0 && nb > 0) change[i] = 1 - dot / std::sqrt(na * nb);
    }
    auto mean = [](const std::vector<double>& v) {
        return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    };
    const double mk = mean(kick), ms = mean(snare), mc = mean(change);
    double sum[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        const int q = static_cast<int>(grid.index[i] % 4);
        const double one = (mk > 0 ? kick[i] / mk : 0) + kChangeWeight * (mc > 0 ? change[i] / mc : 0);
        sum[q] += one;
        // A snare here says the bar began one or three beats ago.
        const double backbeat = kSnareWeight * (ms > 0 ? snare[i] / ms : 0);
        sum[(q + 3) % 4] += backbeat;
        sum[(q + 1) % 4] += backbeat;
    }
    return static_cast<int>(std::max_element(sum, sum + 4) - sum);
}

// ---------------------------------------------------------------------------------------------
// Instruments

InstrumentActivity instruments(const Spectrum& s, const Separation& parts, double duration) {
    const int frames = s.frames, bands = s.bands.count;
    std::vector<double> drum(static_cast<std::size_t>(frames)), bass(drum.size()), voice(drum.size()),
        total(drum.size());
    for (int f = 0; f < frames; ++f)
        for (int b = 0; b < bands; ++b) {
            std::size_t c = static_cast<std::size_t>(f) * bands + b;
            double e = s.power[c];
            double mh = parts.harmonicShare[c];
            double hz = s.bands.centreHz[b];
            total[f] += e;
            drum[f] += (1 - mh) * e;
            if (hz < kBassTopHz) bass[f] += mh * e;
            if (hz >= kVoiceLowHz && hz < kVoiceHighHz) voice[f] += mh * e;
        }

    // Means over 0.1 s slots centred on their stamps.
    const int slots = static_cast<int>(std::floor(duration / kSlot + 1e-9)) + 1;
    auto slotted = [&](const std::vector<double>& v) {
        std::vector<double> out(static_cast<std::size_t>(slots), 0.0);
        for (int k = 0; k < slots; ++k) {
            int a = std::max(0, static_cast<int>(std::lround((k * kSlot - kSlot / 2) * kFps)));
            int b = std::min(frames, static_cast<int>(std::lround((k * kSlot + kSlot / 2) * kFps)));
            double sum = 0;
            for (int f = a; f < b; ++f) sum += v[f];
            out[k] = b > a ? sum / (b - a) : 0;
        }
        return out;
    };
    auto totalSlots = slotted(total);
    std::vector<double> totalDb;
    for (double v : totalSlots)
        if (v > 0) totalDb.push_back(toDb(v));
    // The song's own loud level: its loudest 5 % of slots. Activity is the part's level against
    // it, so a song without bass gets little bass however its low band is scaled.
    const double loud = percentile(totalDb, 0.95);
    constexpr double kRangeDb = 30;
    auto activity = [&](const std::vector<double>& v) {
        auto sl = slotted(v);
        std::vector<TimedValue> out;
        out.reserve(sl.size());
        for (int k = 0; k < slots; ++k) {
            double a = sl[k] > 0 ? (toDb(sl[k]) - (loud - kRangeDb)) / kRangeDb : 0;
            out.push_back({k * kSlot, static_cast<float>(std::clamp(a, 0.0, 1.0))});
        }
        return out;
    };
    InstrumentActivity act;
    act.instruments["drum"] = activity(drum);
    act.instruments["bass"] = activity(bass);
    act.instruments["vocal"] = activity(voice);
    return act;
}

// ---------------------------------------------------------------------------------------------
// Structure

// Feature vectors per block (a beat, or a fixed stretch without beats): chroma, a cepstrum of
// the band levels, and the level itself, each dimension standardised over the song.
std::vector<std::vector<double>> blockFeatures(const Spectrum& s, const std::vector<double>& edges) {
    const int bands = s.bands.count;
    constexpr int kCeps = 12;
    std::vector<std::vector<double>> feats;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        int a = std::clamp(static_cast<int>(std::lround(edges[i] * kFps)), 0, s.frames - 1);
        int b = std::clamp(static_cast<int>(std::lround(edges[i + 1] * kFps)), a + 1, s.frames);
        std::vector<double> bandMean(static_cast<std::size_t>(bands), 0.0), chroma(12, 0.0);
        for (int f = a; f < b; ++f) {
            for (int k = 0; k < bands; ++k) bandMean[k] += s.at(f, k);
            for (int p = 0; p < 12; ++p) chroma[p] += s.chroma[static_cast<std::size_t>(f) * 12 + p];
        }
        std::vector<double> logBand(static_cast<std::size_t>(bands));
        double level = 0;
        for (int k = 0; k < bands; ++k) {
            logBand[k] = std::log10(bandMean[k] / (b - a) + 1e-10);
            level += bandMean[k] / (b - a);
        }
        std::vector<double> v;
        for (int p = 0; p < 12; ++p) v.push_back(chroma[p] / (b - a));
        for (int c = 1; c <= kCeps; ++c) {
            double sum = 0;
            for (int k = 0; k < bands; ++k) sum += logBand[k] * std::cos(kPi * c * (k + 0.5) / bands);
            v.push_back(sum / bands);
        }
        v.push_back(std::log10(level + 1e-10));
        feats.push_back(std::move(v));
    }
    if (feats.empty()) return feats;
    const std::size_t dims = feats[0].size();
    for (std::size_t d = 0; d < dims; ++d) {
        double mean = 0, var = 0;
        for (auto& f : feats) mean += f[d];
        mean /= static_cast<double>(feats.size());
        for (auto& f : feats) var += (f[d] - mean) * (f[d] - mean);
        double sd = std::sqrt(var / static_cast<double>(feats.size()));
        for (auto& f : feats) f[d] = sd > 1e-9 ? (f[d] - mean) / sd : 0;
    }
    return feats;
}

// Novelty of every block: a Gaussian-tapered checkerboard kernel of half-width `half` blocks slid
// along the diagonal of the self-similarity matrix.
std::vector<double> novelty(const std::vector<std::vector<double>>& feats, int half) {
    const int n = static_cast<int>(feats.size());
    std::vector<double> norm(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (double x : feats[i]) s += x * x;
        norm[i] = std::sqrt(s);
    }
    auto sim = [&](int i, int j) {
        if (norm[i] < 1e-9 || norm[j] < 1e-9) return 0.0;
        double dot = 0;
        for (std::size_t d = 0; d < feats[i].size(); ++d) dot += feats[i][d] * feats[j][d];
        return dot / (norm[i] * norm[j]);
    };
    std::vector<double> out(static_cast<std::size_t>(n), 0.0);
    const double sigma = 0.5 * half;
    for (int c = 0; c < n; ++c) {
        double sum = 0, weight = 0;
        for (int u = -half; u < half; ++u)
            for (int v = -half; v < half; ++v) {
                int i = c + u, j = c + v;
                if (i < 0 || j < 0 || i >= n || j >= n) continue;
                double du = u + 0.5, dv = v + 0.5;
                double w = std::exp(-(du * du + dv * dv) / (2 * sigma * sigma));
                double sign = (u < 0) == (v < 0) ? 1 : -1;
                sum += sign * w * sim(i, j);
                weight += w;
            }
        out[c] = weight > 0 ? std::max(0.0, sum / weight) : 0;
    }
    return out;
}

// Boundaries (block indices) at the given candidate blocks: strongest first, each at least
// `minGap` candidates from the others and from both ends, and above a share of the strongest.
std::vector<int> pickBoundaries(const std::vector<double>& nov, const std::vector<int>& candidates, int minGap,
                                double share, const std::vector<int>& fixed) {
    // The kernel hangs over the ends of the song, where novelty means nothing; a first or last
    // part may still be shorter than the others.
    const int margin = std::max(1, minGap / 2);
    const int first = margin, last = static_cast<int>(candidates.size()) - margin;
    std::vector<int> order;
    std::vector<double> values;
    for (int pos = first; pos <= last; ++pos) {
        order.push_back(pos);
        values.push_back(nov[candidates[pos]]);
    }
    if (order.empty()) return {};
    const double top = *std::max_element(values.begin(), values.end());
    const double floor = std::max(share * top, median(values));
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return nov[candidates[a]] > nov[candidates[b]]; });
    std::vector<int> chosen;  // candidate positions, the fixed ones first
    for (std::size_t pos = 0; pos < candidates.size(); ++pos)
        if (std::find(fixed.begin(), fixed.end(), candidates[pos]) != fixed.end())
            chosen.push_back(static_cast<int>(pos));
    const std::size_t fixedCount = chosen.size();
    for (int pos : order) {
        if (!(nov[candidates[pos]] >= floor) || top <= 0) break;
        bool clear = true;
        for (int q : chosen) clear = clear && std::abs(q - pos) >= minGap;
        if (clear) chosen.push_back(pos);
    }
    std::vector<int> out;
    for (std::size_t i = fixedCount; i < chosen.size(); ++i) out.push_back(candidates[chosen[i]]);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<TimeRange> ranges(const std::vector<double>& cuts, double duration) {
    std::vector<TimeRange> out;
    double start = 0;
    for (double c : cuts)
        if (c > start && c < duration) {
            out.push_back({start, c});
            start = c;
        }
    if (duration > start) out.push_back({start, duration});
    return out;
}

Structure structure(const Spectrum& s, const Grid& grid, int phase, double duration) {
    // Blocks are beats when there is a grid, else half seconds in groups of four.
    std::vector<double> edges;
    std::vector<int> barBlocks;
    if (grid.beats.size() >= 16) {
        edges = grid.beats;
        edges.push_back(std::min(duration, grid.beats.back() + grid.period));
        for (std::size_t i = 0; i < grid.beats.size(); ++i)
            if (grid.index[i] % 4 == phase) barBlocks.push_back(static_cast<int>(i));
    } else {
        for (double t = 0; t < duration; t += 0.5) edges.push_back(t);
        edges.push_back(duration);
        for (int i = 0; i + 1 < static_cast<int>(edges.size()); i += 4) barBlocks.push_back(i);
    }
    Structure st;
    auto feats = blockFeatures(s, edges);
    const int blocks = static_cast<int>(feats.size());
    if (blocks < 8) {
        st.sections = st.segments = ranges({}, duration);
        return st;
    }

    auto wide = novelty(feats, 16);
    auto sectionCuts = pickBoundaries(wide, barBlocks, 4, 0.3, {});
    auto narrow = novelty(feats, 8);
    auto segmentCuts = pickBoundaries(narrow, barBlocks, 2, 0.3, sectionCuts);
    segmentCuts.insert(segmentCuts.end(), sectionCuts.begin(), sectionCuts.end());
    std::sort(segmentCuts.begin(), segmentCuts.end());

    auto times = [&](const std::vector<int>& cuts) {
        std::vector<double> t;
        for (int c : cuts) t.push_back(edges[c]);
        return t;
    };
    st.sections = ranges(times(sectionCuts), duration);
    st.segments = ranges(times(segmentCuts), duration);
    return st;
}

// ---------------------------------------------------------------------------------------------
// Loudness

Loudness loudness(std::span<const float> interleaved, int rate, int channels) {
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> st(
        ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate), EBUR128_MODE_M),
        [](ebur128_state* p) { ebur128_destroy(&p); });
    if (!st) throw MusicError("cannot start the loudness meter");
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    const std::size_t hop = static_cast<std::size_t>(rate / 10);
    Loudness out;
    for (std::size_t at = 0; at + hop <= frames; at += hop) {
        if (ebur128_add_frames_float(st.get(), interleaved.data() + at * channels, hop) != EBUR128_SUCCESS)
            throw MusicError("the loudness meter failed");
        const std::size_t end = at + hop;
        if (end * 10 < static_cast<std::size_t>(rate) * 4) continue;  // the first full window ends at 0.4 s
        double lufs = 0;
        if (ebur128_loudness_momentary(st.get(), &lufs) != EBUR128_SUCCESS)
            throw MusicError("the loudness meter failed");
        out.momentary.push_back({static_cast<double>(end) / rate, static_cast<float>(lufs)});
    }
    return out;
}

Result analyzeMono(const std::vector<float>& mono, std::span<const float> interleaved, int rate, int channels) {
    const double duration = static_cast<double>(mono.size()) / rate;
    Result r;
    r.loudness = loudness(interleaved, rate, channels);
    const Spectrum s = spectrum(mono, rate);

    std::vector<double> frameDb(static_cast<std::size_t>(s.frames));
    for (int f = 0; f < s.frames; ++f) {
        double sum = 0;
        for (int b = 0; b < s.bands.count; ++b) sum += s.at(f, b);
        frameDb[f] = toDb(sum);
    }
    const Separation parts = separate(s);
    const Pulse p = pulse(s, parts, onsetEnvelope(mono, rate));
    Grid grid = findBeats(p, frameDb);
    int phase = 0;
    if (!grid.beats.empty()) {
        phase = downbeatPhase(grid, p, s);
        Rhythm rh;
        rh.beats = grid.beats;
        for (std::size_t i = 0; i < grid.beats.size(); ++i)
            if (grid.index[i] % 4 == phase) rh.bars.push_back(grid.beats[i]);
        rh.bpm = static_cast<float>(60.0 / grid.period);
        r.rhythm = std::move(rh);
    }
    r.instrumentActivity = instruments(s, parts, duration);
    r.structure = structure(s, grid, phase, duration);
    return r;
}

void checkFormat(int rate, int channels) {
    if (rate < 8000 || rate > 384000) throw MusicError("unusable sample rate " + std::to_string(rate));
    if (channels < 1 || channels > 64) throw MusicError("unusable channel count " + std::to_string(channels));
}

}  // namespace

Result analyze(std::span<const float> interleaved, int rate, int channels) {
    checkFormat(rate, channels);
    if (interleaved.size() % static_cast<std::size_t>(channels) != 0)
        throw MusicError("the samples are not a whole number of frames");
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    std::vector<float> mono(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) sum += interleaved[i * channels + c];
        mono[i] = sum / static_cast<float>(channels);
    }
    return analyzeMono(mono, interleaved, rate, channels);
}

Result analyzePlanar(const std::vector<std::span<const float>>& planes, int rate) {
    const int channels = static_cast<int>(planes.size());
    checkFormat(rate, channels);
    const std::size_t frames = planes[0].size();
    for (const auto& p : planes)
        if (p.size() != frames) throw MusicError("the channels differ in length");
    std::vector<float> interleaved(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) interleaved[i * channels + c] = planes[c][i];
    return analyze(interleaved, rate, channels);
}

}  // namespace tavo::MusicAnalyzer
