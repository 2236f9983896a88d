#include "platform/sound/sound_classifier.h"

#include "platform/fft/real_fft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>

namespace tavo::SoundClassifier {
namespace {

// The classifier works on transients: each sharp jump of a 1 ms level envelope is measured (rise,
// decay, loudness over what came before, periodicity, spectrum from FFTW) and scored as a clap, a
// snap or a click. A window's confidence
// for a percussive label is the best score of the transients that start inside it; typing is a
// property of the window: several click-like transients at a typist's irregular pace.

constexpr int kEnvStep = 16;                                    // samples per envelope frame: 1 ms
constexpr double kMs = 1000.0 / double(sampleRate / kEnvStep);  // ms per envelope frame (1.0)
constexpr int kFft = 512;                                       // 32 ms spectrum of a transient

const std::vector<std::string> kLabels = {"clapping", "finger_snapping",          "laughter", "belly_laugh",
                                          "typing",   "typing_computer_keyboard", "click"};

double ramp(double x, double a, double b) {  // 0 at a, 1 at b (either direction)
    const double v = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return v > 0 ? v : 0.0;  // never -0.0
}

struct Transient {
    double time = 0;      // seconds, the envelope frame where the level rises
    double contrast = 0;  // dB of the peak over the sound just before it
    double rise = 0;      // ms from the last quiet frame to the peak
    double decay = 0;     // ms from the peak until 20 dB below it
    double level = 0;     // dBFS of the peak (1 ms RMS)
    double flatness = 0;  // periodicity: 0 for noise, towards 1 for a voice or a tone
    double high = 0;      // share of the energy above 2 kHz
    double centroid = 0;  // Hz
    double tail = 0;      // dB of the sound 10-60 ms after the peak, against the peak
    double voiced = 0;    // periodicity of what follows within 120 ms, where it is loud
    double power = 0;     // of the attack's spectrum, 150 Hz-7.5 kHz
    double vowel = -120;  // dB of the strongest 100-900 Hz band power 30-150 ms on, against `power`
    double clap = 0, snap = 0, click = 0, key = 0;
};

std::vector<float> envelope(std::span<const float> s) {
    std::vector<float> env((s.size() + kEnvStep - 1) / kEnvStep);
    for (std::size_t f = 0; f < env.size(); ++f) {
        const std::size_t b = f * kEnvStep, e = std::min(s.size(), b + kEnvStep);
        double sum = 0;
        for (std::size_t i = b; i < e; ++i) sum += double(s[i]) * s[i];
        env[f] = float(10.0 * std::log10(std::max(sum / double(e - b), 1e-12)));
    }
    return env;
}

// Onsets: frames whose level jumps at least 15 dB over the quietest of the 20 ms before. Percussive
// sounds do that within a millisecond or two. (aubio's onset detectors, tried first, reported only
// the first of two bursts a few seconds apart with every method and threshold tried, so the jump is
// measured directly on the envelope the features use anyway.)
std::vector<long> onsets(const std::vector<float>& env) {
    std::vector<long> out;
    const auto frames = static_cast<long>(env.size());
    for (long f = 20; f < frames; ++f) {
        if (env[f] < -55.0f) continue;
        float quietest = env[f - 1];
        for (long k = f - 20; k < f; ++k) quietest = std::min(quietest, env[k]);
        if (env[f] - quietest < 15.0f) continue;
        out.push_back(f);
        f += 30;  // one onset per 30 ms: the rest of the attack is the same sound
    }
    return out;
}

// Five-frame (5 ms) power average: single 1 ms frames of noise swing by 10 dB, which would end a
// decay measurement early.
std::vector<float> smooth(const std::vector<float>& env) {
    std::vector<float> out(env.size());
    for (std::size_t f = 0; f < env.size(); ++f) {
        double sum = 0;
        int n = 0;
        for (std::size_t k = f >= 2 ? f - 2 : 0; k <= std::min(env.size() - 1, f + 2); ++k, ++n)
            sum += std::pow(10.0, env[k] / 10.0);
        out[f] = float(10.0 * std::log10(std::max(sum / n, 1e-12)));
    }
    return out;
}

// Periodicity: the highest normalised autocorrelation over pitch lags (2.5-20 ms) of 30 ms from
// the attack. Voiced speech repeats itself (0.5 and above); claps, snaps and clicks are noise.
double periodicity(std::span<const float> s, std::size_t from) {
    const std::size_t n = 480;
    if (from + n + 320 > s.size()) return 0;
    double best = 0;
    for (std::size_t lag = 40; lag <= 320; lag += 2) {
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = s[from + i], y = s[from + i + lag];
            xy += x * y, xx += x * x, yy += y * y;
        }
        if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

// Power of one bin, summed in double as the scores expect.
double binPower(std::complex<float> c) { return double(c.real()) * c.real() + double(c.imag()) * c.imag(); }

void transform(std::span<const float> s, std::size_t from, RealFft& sp) {
    for (int i = 0; i < kFft; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (kFft - 1));
        sp.input()[i] = from + i < s.size() ? float(s[from + i] * w) : 0.0f;
    }
    sp.run();
}

// Power between `lo` and `hi` Hz of the 32 ms from `from`.
double bandPower(std::span<const float> s, std::size_t from, RealFft& sp, double lo, double hi) {
    transform(s, from, sp);
    const double binHz = double(sampleRate) / kFft;
    double p = 1e-20;
    for (int k = 1; k <= kFft / 2; ++k) {
        const double hz = k * binHz;
        if (hz >= lo && hz <= hi) p += binPower(sp.output()[k]);
    }
    return p;
}

void measureSpectrum(std::span<const float> s, std::size_t from, RealFft& sp, Transient& t) {
    transform(s, from, sp);
    const double binHz = double(sampleRate) / kFft;
    double total = 0, high = 0, weighted = 0, logSum = 0;
    int n = 0;
    for (int k = 1; k <= kFft / 2; ++k) {
        const double hz = k * binHz;
        if (hz < 150 || hz > 7500) continue;
        const double p = binPower(sp.output()[k]) + 1e-20;
        total += p;
        weighted += p * hz;
        if (hz >= 2000) high += p;
        logSum += std::log(p);
        ++n;
    }
    t.power = total;
    t.centroid = weighted / total;
    t.high = high / total;
    t.flatness = std::exp(logSum / n) / (total / n);
}

std::vector<Transient> transients(std::span<const float> s, bool debug) {
    const std::vector<float> env = envelope(s);
    const std::vector<float> soft = smooth(env);
    const auto frames = static_cast<long>(env.size());
    RealFft sp(kFft);
    std::vector<Transient> out;
    for (long o : onsets(env)) {
        // The peak: the loudest frame within 30 ms of the onset. A finger snap starts with the
        // quieter rub of the fingers; the snap itself comes up to 25 ms later.
        long p = -1;
        for (long f = o; f < std::min(frames, o + 30); ++f)
            if (p < 0 || env[f] > env[p]) p = f;
        if (p < 0) continue;
        Transient t;
        t.level = env[p];
        // What was sounding before: the upper quartile over the 120 ms before the attack. A
        // percussive sound stands well above it; a consonant burst inside a word does not, since
        // the vowels around it are as loud.
        std::vector<float> before;
        for (long f = std::max(0L, p - 120); f < p - 5; ++f) before.push_back(env[f]);
        float background = -120.0f;
        if (!before.empty()) {
            std::sort(before.begin(), before.end());
            background = before[before.size() * 3 / 4];
        }
        t.contrast = t.level - background;
        // Rise: claps, snaps and key clicks reach their peak within a few milliseconds; voices
        // and most other sounds swell over tens of milliseconds.
        // Measured down to 12 dB below the peak, so a quieter lead-in (the snap's rub) does not
        // count as a slow rise.
        long r = p;
        while (r > 0 && p - r < 50 && env[r - 1] > t.level - 12.0f) --r;
        t.rise = double(p - r) * kMs;
        t.time = double(std::min(r, o)) * kMs / 1000.0;
        // Decay: how long the sound rings. A key click dies within ~10 ms, a snap within ~25 ms,
        // a clap within ~100 ms; speech holds its level for the length of a syllable.
        long d = p;
        while (d + 1 < frames && d - p < 400 && soft[d + 1] > soft[p] - 20.0f) ++d;
        t.decay = double(d - p + 1) * kMs;
        measureSpectrum(s, std::size_t(std::max(0L, r - 2)) * kEnvStep, sp, t);
        t.flatness = periodicity(s, std::size_t(r) * kEnvStep);
        // The tail: hands and fingers leave a noisy ring (and the room its echo) for tens of
        // milliseconds; a key click is over at once.
        {
            double sum = 0;
            int n = 0;
            for (long f = p + 10; f < std::min(frames, p + 60); ++f, ++n) sum += std::pow(10.0, env[f] / 10.0);
            t.tail = n ? 10.0 * std::log10(std::max(sum / n, 1e-12)) - t.level : -120.0;
        }
        // What follows: a word that starts with a plosive ("t", "k", "p") after a pause rises as
        // sharply as a clap, but a voiced vowel as loud follows within a few tens of milliseconds.
        // A clap or a snap in a pause is followed by its own noisy ring, or by nothing.
        for (long ms = 20; ms <= 120; ms += 25) {
            const long f = r + ms;
            if (f + 30 >= frames || soft[f] < t.level - 18.0f) continue;
            t.voiced = std::max(t.voiced, periodicity(s, std::size_t(f) * kEnvStep));
        }
        // The vowel's energy lies below 1 kHz and is as strong as the consonant's or stronger;
        // a clap's or a snap's ring holds little there. Synthetic and low-quality voices are too
        // rough for the periodicity to tell, but not for this.
        for (long ms = 30; ms <= 150; ms += 20) {
            const std::size_t from = std::size_t(r + ms) * kEnvStep;
            if (from + kFft > s.size()) break;
            t.vowel = std::max(t.vowel, 10.0 * std::log10(bandPower(s, from, sp, 100, 900) / t.power));
        }

        // Scores. A transient must stand out (contrast), arrive fast (rise) and be audible (level).
        const double sharp = ramp(t.contrast, 10, 18) * ramp(t.rise, 8, 3) * ramp(t.level, -55, -45);
        // Claps and snaps are noise, not pitch, and no voice follows them.
        const double noisy = ramp(t.flatness, 0.8, 0.6) * ramp(t.voiced, 0.8, 0.6) * ramp(t.vowel, -6, -12);
        // Every percussive sound here is broadband: its spectrum centres above 1 kHz (a recorded
        // clap around 1.5 kHz, a snap or a click higher). A voice starting a vowel after a pause
        // can rise as fast, but its energy sits below 1 kHz (centroid around 300-700 Hz).
        const double broad = ramp(t.centroid, 800, 1150);
        // Claps keep much of their energy below 2 kHz (the cupped hands resonate around 1 kHz);
        // a snap's energy lies almost all above 2 kHz.
        const double belowSnap = ramp(t.high, 0.9, 0.84);
        // A clap rings: it stays within 20 dB of its peak for 12 ms or more (several hand
        // contacts in a row), or leaves a noisy tail no more than ~30 dB under the peak (the
        // single crack of a drum machine's clap and its room).
        // The single crack is the weaker sign, so it must also stand well clear of what came
        // before (a clap in a pause stands 40 dB or more above the room).
        // A sound that holds within 20 dB for longer than ~150 ms is a hiss or a rub (a "sh" or
        // an "f" said after a pause), not a clap.
        const double rings =
            std::max(ramp(t.decay, 6, 12), ramp(t.tail, -40, -33) * ramp(t.contrast, 25, 35)) * ramp(t.decay, 160, 110);
        t.clap = sharp * noisy * broad * belowSnap * rings;
        // A hissed "s" or "ts" can start as sharply and as brightly as a snap, but it goes on
        // hissing (its tail stays within 12-18 dB) and rarely stands 40 dB above what came before,
        // as a snap in a pause does.
        const double hiss = ramp(t.tail, -18, -12) * ramp(t.contrast, 45, 30);
        t.snap = sharp * noisy * ramp(t.high, 0.84, 0.9) * ramp(t.decay, 3, 5) * ramp(t.decay, 60, 45) * (1 - hiss);
        // A click is over at once and leaves nothing behind.
        const double clickBroad = ramp(t.high, 0.15, 0.3);
        t.click = sharp * clickBroad * ramp(t.decay, 14, 8) * ramp(t.tail, -30, -38);
        // A key stroke: sharp, noisy and broadband; whatever follows (often the next stroke)
        // does not matter, but not a voice.
        t.key = sharp * ramp(t.flatness, 0.8, 0.6) * ramp(t.voiced, 0.85, 0.7) * std::max(broad, clickBroad);
        if (debug) {
            std::fprintf(stderr,
                         "t=%.3f lvl=%.1f con=%.1f rise=%.0f dec=%.0f tail=%.0f per=%.2f voi=%.2f vow=%.0f high=%.2f "
                         "cen=%.0f -> clap %.2f snap %.2f click %.2f key %.2f\n",
                         t.time, t.level, t.contrast, t.rise, t.decay, t.tail, t.flatness, t.voiced, t.vowel, t.high,
                         t.centroid, t.clap, t.snap, t.click, t.key);
        }
        out.push_back(t);
    }
    return out;
}

// Typing: key clicks at a typist's pace (about 6 to 12 a second) with uneven gaps. A steady
// ticking (a clock, a metronome) has even gaps and is not typing.
double typing(const std::vector<const Transient*>& keys) {
    if (keys.size() < 3) return 0;
    std::vector<double> gaps;
    for (std::size_t i = 1; i < keys.size(); ++i) gaps.push_back(keys[i]->time - keys[i - 1]->time);
    double mean = 0, var = 0;
    for (double g : gaps) mean += g;
    mean /= double(gaps.size());
    for (double g : gaps) var += (g - mean) * (g - mean);
    const double cv = std::sqrt(var / double(gaps.size())) / mean;
    double strength = 0;
    for (const Transient* k : keys) strength += k->key;
    strength /= double(keys.size());
    return ramp(double(keys.size()), 2.5, 5.0) * ramp(cv, 0.03, 0.1) * strength;
}

// Laughter: the same breathy, voiced syllable ("ha", "he") said again and again at 3 to 7 a
// second. Speech runs at a similar syllable rate, but its syllables differ from one to the next
// and come unevenly; a laugh repeats one sound at an even pace.
struct Syllable {
    double time = 0;                 // seconds, the loudest frame of the syllable
    double level = 0;                // dB
    std::array<double, 16> shape{};  // band levels in dB, their mean removed
};

constexpr int kSylHop = 160;  // 10 ms

std::vector<Syllable> syllables(std::span<const float> s, RealFft& sp) {
    const long frames = static_cast<long>(s.size() / kSylHop);
    std::vector<double> level(std::size_t(std::max(frames, 0L)));
    for (long f = 0; f < frames; ++f) {
        double sum = 0;
        for (long i = f * kSylHop; i < (f + 1) * kSylHop; ++i) sum += double(s[std::size_t(i)]) * s[std::size_t(i)];
        level[std::size_t(f)] = 10.0 * std::log10(std::max(sum / kSylHop, 1e-12));
    }
    // Smoothed over 50 ms, so that a syllable is one hump.
    std::vector<double> smooth(level.size());
    for (long f = 0; f < frames; ++f) {
        double sum = 0;
        int n = 0;
        for (long k = std::max(0L, f - 2); k <= std::min(frames - 1, f + 2); ++k, ++n)
            sum += std::pow(10.0, level[std::size_t(k)] / 10);
        smooth[std::size_t(f)] = 10.0 * std::log10(sum / n);
    }
    std::vector<Syllable> out;
    for (long f = 5; f + 5 < frames; ++f) {
        const double v = smooth[std::size_t(f)];
        if (v < -50) continue;
        bool peak = true;
        for (long k = f - 5; k <= f + 5 && peak; ++k)
            peak = k == f || smooth[std::size_t(k)] < v || (k > f && smooth[std::size_t(k)] <= v);
        if (!peak) continue;
        // A hump: at least 2 dB above the lowest point within 80 ms on either side.
        double left = v, right = v;
        for (long k = std::max(0L, f - 8); k < f; ++k) left = std::min(left, smooth[std::size_t(k)]);
        for (long k = f + 1; k <= std::min(frames - 1, f + 8); ++k) right = std::min(right, smooth[std::size_t(k)]);
        if (v - left < 2 || v - right < 2) continue;
        Syllable syl;
        syl.time = double(f) * kSylHop / sampleRate;
        syl.level = v;
        const std::size_t from = std::size_t(std::max(0L, f * kSylHop + kSylHop / 2 - kFft / 2));
        transform(s, from, sp);
        // 16 bands evenly spaced on a log scale from 150 Hz to 6 kHz.
        std::array<double, 16> band{};
        const double binHz = double(sampleRate) / kFft;
        for (int k = 1; k <= kFft / 2; ++k) {
            const double hz = k * binHz;
            if (hz < 150 || hz >= 6000) continue;
            const int b = std::min(15, int(16 * std::log(hz / 150) / std::log(6000.0 / 150)));
            band[std::size_t(b)] += binPower(sp.output()[k]);
        }
        double mean = 0;
        for (double& b : band) mean += (b = 10 * std::log10(b + 1e-12));
        mean /= 16;
        for (std::size_t b = 0; b < 16; ++b) syl.shape[b] = band[b] - mean;
        out.push_back(syl);
        f += 5;
    }
    return out;
}

struct Laugh {
    double laughter = 0, belly = 0;
};

// Judges the syllables whose peaks lie in [a, b).
Laugh laugh(const std::vector<Syllable>& all, double a, double b, bool debug) {
    std::vector<const Syllable*> in;
    for (const Syllable& syl : all)
        if (syl.time >= a && syl.time < b) in.push_back(&syl);
    if (in.size() < 3) return {};
    // The longest run of syllables at a laugh's pace (gaps of 0.14 to 0.34 s) that sound alike.
    std::size_t bestLen = 0;
    double bestRate = 0, bestCv = 1, bestDiff = 99;
    for (std::size_t i = 0; i < in.size();) {
        std::size_t j = i + 1;
        while (j < in.size()) {
            const double gap = in[j]->time - in[j - 1]->time;
            if (gap < 0.14 || gap > 0.34) break;
            double d = 0;
            for (std::size_t k = 0; k < 16; ++k) d += std::pow(in[j]->shape[k] - in[j - 1]->shape[k], 2);
            if (std::sqrt(d / 16) > 9) break;
            ++j;
        }
        if (j - i > bestLen && j - i >= 3) {
            std::vector<double> gaps;
            double diff = 0;
            for (std::size_t k = i + 1; k < j; ++k) {
                gaps.push_back(in[k]->time - in[k - 1]->time);
                double d = 0;
                for (std::size_t q = 0; q < 16; ++q) d += std::pow(in[k]->shape[q] - in[k - 1]->shape[q], 2);
                diff += std::sqrt(d / 16);
            }
            double mean = 0, var = 0;
            for (double g : gaps) mean += g;
            mean /= double(gaps.size());
            for (double g : gaps) var += (g - mean) * (g - mean);
            bestLen = j - i;
            bestRate = 1.0 / mean;
            bestCv = std::sqrt(var / double(gaps.size())) / mean;
            bestDiff = diff / double(gaps.size());
        }
        i = j;
    }
    if (bestLen < 3) return {};
    Laugh out;
    // Speech can string four like syllables together at a laugh's pace, but never both as evenly
    // and as alike as a laugh's calls: runs of speech measured cv 0.11 with diff 4.4, and cv 0.20
    // with diff 3.0, where laughs stay within cv 0.12 and diff 3.0. Either alone is not enough.
    out.laughter = ramp(double(bestLen), 2.5, 3.5) * ramp(bestCv, 0.22, 0.14) * ramp(bestDiff, 4.2, 3.2);
    // A belly laugh: slow and deep, three or four bursts a second.
    out.belly = out.laughter * ramp(bestRate, 4.8, 4.0);
    if (debug) {
        std::fprintf(stderr, "laugh %.2f-%.2f: run %zu rate %.1f cv %.2f diff %.1f -> %.2f\n", a, b, bestLen, bestRate,
                     bestCv, bestDiff, out.laughter);
    }
    return out;
}

}  // namespace

const std::vector<std::string>& labels() { return kLabels; }

std::optional<double> Window::confidence(std::string_view label) const {
    for (const auto& [name, value] : confidences)
        if (name == label) return value;
    return std::nullopt;
}

std::vector<Window> classify(std::span<const float> samples, const Options& options) {
    if (!(options.window > 0) || !std::isfinite(options.window)) {
        throw SoundError("sound classifier: window must be a positive number of seconds");
    }
    if (!(options.overlap >= 0 && options.overlap < 1)) {
        throw SoundError("sound classifier: overlap must be at least 0 and below 1");
    }
    if (samples.empty()) return {};
    const double duration = double(samples.size()) / sampleRate;
    const double hop = options.window * (1 - options.overlap);

    std::vector<std::pair<double, double>> spans;
    for (long k = 0;; ++k) {
        const double a = double(k) * hop;
        if (a + options.window > duration + 1e-9) break;
        spans.emplace_back(a, a + options.window);
    }
    if (spans.empty()) {
        spans.emplace_back(0.0, duration);
    } else if (spans.back().second < duration - 1e-9) {
        spans.emplace_back(duration - options.window, duration);
    }

    std::vector<Transient> all = transients(samples, options.debug);
    // A stroke among many within half a second either way is typing, not a clap, snap or click
    // of its own: a typewriter's strike sounds much like a clap.
    {
        std::vector<double> crowd(all.size(), 0.0);
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].key <= 0.3) continue;
            int near = 0;
            for (const Transient& u : all) near += u.key > 0.3 && std::abs(u.time - all[i].time) <= 0.5;
            crowd[i] = ramp(double(near), 3.0, 5.0);
        }
        for (std::size_t i = 0; i < all.size(); ++i) {
            all[i].clap *= 1.0 - crowd[i];
            all[i].snap *= 1.0 - crowd[i];
            all[i].click *= 1.0 - crowd[i];
        }
    }
    std::vector<Syllable> voiced;
    {
        RealFft sp(kFft);
        voiced = syllables(samples, sp);
    }
    std::vector<Window> out;
    for (const auto& [a, b] : spans) {
        const Laugh laughing = laugh(voiced, a, b, options.debug);
        double clap = 0, snap = 0, click = 0;
        std::vector<const Transient*> keys;
        for (const Transient& t : all) {
            if (t.time < a || t.time >= b) continue;
            clap = std::max(clap, t.clap);
            snap = std::max(snap, t.snap);
            click = std::max(click, t.click);
            if (t.key > 0.3) keys.push_back(&t);
        }
        const double type = typing(keys);
        Window w{a, b, {}};
        w.confidences = {{"clapping", clap},
                         {"finger_snapping", snap},
                         {"laughter", laughing.laughter},
                         {"belly_laugh", laughing.belly},
                         {"typing", type},
                         {"typing_computer_keyboard", type},
                         {"click", click}};
        out.push_back(std::move(w));
    }
    return out;
}

}  // namespace tavo::SoundClassifier
