// The music analyser. One short-time spectrum of the mono mix at 100 frames per second, folded
// into about 60 bands (linear in the bass, eighth-octaves above), feeds everything but the beat
// tracker and the loudness meter:
// - beats: aubio's tracker, cleaned into a continuous grid (gaps filled, doubles removed), with
//   the tempo from a least-squares line through the beat times;
// - bars: the 4/4 phase whose beats carry the most low-band onset energy (kick and bass land
//   on the one);
// - instruments: median-filter separation of the band energies into percussive and harmonic
//   parts, then drum = percussive energy, bass = harmonic energy below 250 Hz, vocal = harmonic
//   energy of the voice band, each against the song's own loud level;
// - sections and segments: beat-synchronous timbre, chroma and level features, a
//   self-similarity matrix and a checkerboard novelty curve read at the bar lines;
// - loudness: libebur128's momentary loudness every 100 ms.
#include "platform/music/music_analyzer.h"

#include <aubio/aubio.h>
#include <ebur128.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numeric>

namespace tavo::MusicAnalyzer {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kFps = 100;            // analysis frames per second
constexpr double kSlot = 0.1;        // instrument activity step
constexpr double kMinBandHz = 30;
constexpr double kMaxBandHz = 16000;
constexpr double kLowBandHz = 150;   // where kick and bass roots live
constexpr double kBassTopHz = 250;
constexpr double kVoiceLowHz = 300, kVoiceHighHz = 3400;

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
    std::vector<float> power;   // frames × bands
    std::vector<float> chroma;  // frames × 12, each frame summing to 1 (or 0 in silence)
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

std::once_flag fftwOnce;

Spectrum spectrum(const std::vector<float>& mono, int rate) {
    std::call_once(fftwOnce, [] { fftwf_make_planner_thread_safe(); });
    int n = 256;
    while (n < 0.04 * rate) n *= 2;
    const int hop = std::max(1, static_cast<int>(std::lround(static_cast<double>(rate) / kFps)));
    Spectrum s;
    s.bands = makeBands(n, rate);
    s.frames = static_cast<int>(mono.size() / static_cast<std::size_t>(hop)) + 1;
    s.power.assign(static_cast<std::size_t>(s.frames) * s.bands.count, 0.f);
    s.chroma.assign(static_cast<std::size_t>(s.frames) * 12, 0.f);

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

    float* in = fftwf_alloc_real(static_cast<std::size_t>(n));
    fftwf_complex* out = fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    std::unique_ptr<float, void (*)(void*)> inGuard(in, fftwf_free);
    std::unique_ptr<fftwf_complex, void (*)(void*)> outGuard(out, fftwf_free);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    if (!plan) throw MusicError("cannot plan the spectrum");
    std::unique_ptr<std::remove_pointer_t<fftwf_plan>, void (*)(fftwf_plan)> planGuard(plan, fftwf_destroy_plan);

    std::vector<float> bin(static_cast<std::size_t>(n / 2 + 1));
    const long long total = static_cast<long long>(mono.size());
    for (int f = 0; f < s.frames; ++f) {
        const long long start = static_cast<long long>(f) * hop - n / 2;  // frame centred on f / fps
        for (int i = 0; i < n; ++i) {
            long long j = start + i;
            in[i] = (j >= 0 && j < total) ? mono[static_cast<std::size_t>(j)] * window[i] : 0.f;
        }
        fftwf_execute(plan);
        for (int k = 0; k <= n / 2; ++k) bin[k] = (out[k][0] * out[k][0] + out[k][1] * out[k][1]) * scale;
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
    }
    return s;
}

// Positive change of log energy per frame over the bands in [lowHz, highHz).
std::vector<double> onsetStrength(const Spectrum& s, double lowHz, double highHz) {
    double peak = 0;
    for (float v : s.power) peak = std::max(peak, static_cast<double>(v));
    const double gain = peak > 0 ? 1e4 / peak : 0;
    std::vector<double> out(static_cast<std::size_t>(s.frames), 0.0);
    for (int f = 0; f < s.frames; ++f) {
        double sum = 0;
        for (int b = 0; b < s.bands.count; ++b) {
            if (s.bands.centreHz[b] < lowHz || s.bands.centreHz[b] >= highHz) continue;
            double before = f > 0 ? s.at(f - 1, b) : 0.0;
            double d = std::log1p(gain * s.at(f, b)) - std::log1p(gain * before);
            if (d > 0) sum += d;
        }
        out[f] = sum;
    }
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

// Beat period in frames: the autocorrelation of the envelope, weighted towards 120 beats per
// minute so that half and double tempo lose ties, refined between frames by a parabola.
double beatPeriod(const std::vector<double>& env) {
    const int minLag = kFps * 60 / 220, maxLag = kFps * 60 / 50;
    const int n = static_cast<int>(env.size());
    if (n < 2 * maxLag) return 0;
    // Against its own mean the envelope's periodicity stands out from its level.
    const double mean = std::accumulate(env.begin(), env.end(), 0.0) / n;
    std::vector<double> acf(static_cast<std::size_t>(maxLag + 2), 0.0);
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double s = 0;
        for (int i = lag; i < n; ++i) s += (env[i] - mean) * (env[i - lag] - mean);
        acf[lag] = s / (n - lag);
    }
    int best = 0;
    double bestScore = 0;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        double octaves = std::log2(60.0 * kFps / lag / 120);
        double score = acf[lag] * std::exp(-0.5 * octaves * octaves / (0.9 * 0.9));
        bool peak = acf[lag] >= acf[lag - 1] && acf[lag] >= acf[lag + 1];
        if (peak && score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    if (best == 0) return 0;
    double a = acf[best - 1], b = acf[best], c = acf[best + 1];
    double denom = a - 2 * b + c;
    return best + (denom < 0 ? 0.5 * (a - c) / denom : 0);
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
// ringing end of a song, where it has no onset to stand on.
Grid findBeats(const std::vector<double>& env, const std::vector<double>& frameDb) {
    Grid g;
    double period = beatPeriod(env);
    if (!(period > 0)) return g;
    auto frames = trackBeats(env, period);
    std::vector<double> dbs;
    for (double d : frameDb)
        if (std::isfinite(d)) dbs.push_back(d);
    const double floor = percentile(dbs, 0.95) - 45;
    const int last = static_cast<int>(std::min(frameDb.size(), env.size())) - 1;
    auto near = [&](int f, auto&& test) {
        for (int i = std::max(0, f - 5); i <= std::min(last, f + 5); ++i)
            if (test(i)) return true;
        return false;
    };
    std::vector<double> strength;
    for (int f : frames) strength.push_back(env[std::min(f, last)]);
    const double weak = 0.1 * median(strength);
    auto sounding = [&](int f) { return near(f, [&](int i) { return frameDb[i] > floor; }); };
    auto struck = [&](int f) { return near(f, [&](int i) { return env[i] > weak; }); };
    std::size_t first = 0, end = frames.size();
    while (first < end && !struck(frames[first])) ++first;
    while (end > first && !struck(frames[end - 1])) --end;

    long at = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i > 0) at += std::max(1L, std::lround((frames[i] - frames[i - 1]) / period));
        if (i < first || i >= end || !sounding(frames[i])) continue;
        g.beats.push_back(static_cast<double>(frames[i]) / kFps);
        g.index.push_back(at);
    }
    if (g.beats.size() < 4) return {};
    g.period = fitLine(g.beats, g.index).period;
    return g;
}

// Index (0..3) of the beats that start bars: the phase whose beats carry the most low-band
// onset energy.
int downbeatPhase(const std::vector<double>& beats, const std::vector<long>& index,
                  const std::vector<double>& lowOnset) {
    double sum[4] = {0, 0, 0, 0};
    const int reach = kFps * 3 / 100;  // ±30 ms
    for (std::size_t i = 0; i < beats.size(); ++i) {
        int c = static_cast<int>(std::lround(beats[i] * kFps));
        double best = 0;
        for (int f = c - reach; f <= c + reach; ++f)
            if (f >= 0 && f < static_cast<int>(lowOnset.size())) best = std::max(best, lowOnset[f]);
        sum[index[i] % 4] += best;
    }
    return static_cast<int>(std::max_element(sum, sum + 4) - sum);
}

// ---------------------------------------------------------------------------------------------
// Instruments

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

InstrumentActivity instruments(const Spectrum& s, double duration) {
    const int frames = s.frames, bands = s.bands.count;
    const std::size_t cells = static_cast<std::size_t>(frames) * bands;
    std::vector<float> harmonic(cells), percussive(cells), scratch;
    for (int b = 0; b < bands; ++b)  // sustained sounds are steady along time
        medianFilter(&s.power[b], &harmonic[b], frames, bands, kFps / 5, scratch);
    for (int f = 0; f < frames; ++f)  // hits are flat along frequency
        medianFilter(&s.power[static_cast<std::size_t>(f) * bands], &percussive[static_cast<std::size_t>(f) * bands],
                     bands, 1, 4, scratch);

    std::vector<double> drum(static_cast<std::size_t>(frames)), bass(drum.size()), voice(drum.size()),
        total(drum.size());
    for (int f = 0; f < frames; ++f)
        for (int b = 0; b < bands; ++b) {
            std::size_t c = static_cast<std::size_t>(f) * bands + b;
            double h = harmonic[c], p = percussive[c], e = s.power[c];
            double h2 = h * h, p2 = p * p;
            double mh = h2 + p2 > 0 ? h2 / (h2 + p2) : 0.5;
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
        if (std::find(fixed.begin(), fixed.end(), candidates[pos]) != fixed.end()) chosen.push_back(static_cast<int>(pos));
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
    Grid grid = findBeats(onsetEnvelope(mono, rate), frameDb);
    int phase = 0;
    if (!grid.beats.empty()) {
        phase = downbeatPhase(grid.beats, grid.index, onsetStrength(s, 0, kLowBandHz));
        Rhythm rh;
        rh.beats = grid.beats;
        for (std::size_t i = 0; i < grid.beats.size(); ++i)
            if (grid.index[i] % 4 == phase) rh.bars.push_back(grid.beats[i]);
        rh.bpm = static_cast<float>(60.0 / grid.period);
        r.rhythm = std::move(rh);
    }
    r.instrumentActivity = instruments(s, duration);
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
