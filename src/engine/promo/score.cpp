/*
 * Synthesises the music bed sample by sample from the film's cue times. The tempo comes first,
 * since beat and bar follow from it; then each voice adds itself to one shared stereo mix, and a
 * closing fade scales the sum. Samples outside the film are dropped, so a voice may start before
 * it or run past its end. The noise and the pad's phases draw from one generator kept in the mix,
 * so reordering the voices changes the sound.
 */
#include "engine/promo/score.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace tavo::Score {

namespace {

using std::numbers::pi;

// The look's voicing: the weights of a tone's second and third harmonics and the shift of the
// arpeggios and bloom (the Studio look sits three semitones lower).
struct Voicing {
    double h2, h3;
    int shift;
};

Voicing voicing(bool studio) { return studio ? Voicing{0.5, 0.15, -3} : Voicing{0.35, 0.12, 0}; }

// Angular frequency, in radians per second, of a note number in semitones: 69 is 440 Hz and each
// 12 more doubles it, so 81 is 880 Hz.
double omega(double note) { return 2 * pi * 440.0 * std::pow(2.0, (note - 69) / 12); }

// A straight rise from 0 to 1 over `a` seconds, then held at 1; it keeps a voice from starting
// with a click.
double attack(double tau, double a) { return std::min(tau / a, 1.0); }
// Falls to about 0.37 after `d` seconds and never quite reaches 0, so a voice's length is what
// ends it.
double decay(double tau, double d) { return std::exp(-tau / d); }

// A sample position: the whole part of time × rate, toward zero. Times too far out to be a
// position land far before the film, so every voice placed there is skipped.
std::int64_t positionOf(double seconds) {
    const double x = seconds * kRate;
    // The negated test also catches NaN, which fails every comparison; converting such a value to
    // an integer would be undefined. Half the minimum leaves room to negate the position or add a
    // count without overflow.
    if (!(std::fabs(x) < 9.0e15)) return std::numeric_limits<std::int64_t>::min() / 2;
    return static_cast<std::int64_t>(x);
}

std::int64_t countOf(double seconds) {
    const std::int64_t n = positionOf(seconds);
    return n > 0 ? n : 0;
}

// sin(phase + step × i) for i = first, first + 1, …: a unit vector turned by `step` each sample,
// one multiply-add per value instead of a sine (the drift over a bar is far below a float's step).
class Sine {
public:
    // Starting at `first` lets a voice cut by the film's beginning join at the right phase without
    // running through the skipped samples.
    Sine(double phase, double step, std::int64_t first)
        : s_(std::sin(phase + step * static_cast<double>(first))),
          c_(std::cos(phase + step * static_cast<double>(first))),
          ds_(std::sin(step)),
          dc_(std::cos(step)) {}

    double next() {
        const double v = s_;
        // Held in a temporary because the new cosine still needs the old sine.
        const double s = s_ * dc_ + c_ * ds_;
        c_ = c_ * dc_ - s_ * ds_;
        s_ = s;
        return v;
    }

private:
    // The sine and cosine of the current angle, then those of one step, which stay fixed.
    double s_, c_, ds_, dc_;
};

// The equal-power pan law: the factors a value at pan p (−1 left … +1 right) is placed with.
struct Pan {
    double left, right;
};

// The angle runs from 0 to a quarter turn. At the centre both factors are 0.7071 × 1.4142, about
// 1, so a centred voice keeps its level; at −1 the left gets 1.4142 and the right 0.
Pan pan(double p) {
    const double theta = (p + 1) * pi / 4;
    return {std::cos(theta) * 1.4142, std::sin(theta) * 1.4142};
}

// Adds voices into a mix it only refers to. The length is read once, so both channels must have
// their final, equal size before a bus is made.
class Bus {
public:
    explicit Bus(Mix& mix) : mix_(mix), n_(static_cast<std::int64_t>(mix.left.size())) {}

    bool inside(std::int64_t at) const { return at >= 0 && at < n_; }

    void place(std::int64_t at, double v, Pan p) {
        if (!inside(at)) return;
        const auto k = static_cast<std::size_t>(at);
        mix_.left[k] += static_cast<float>(v * p.left);
        mix_.right[k] += static_cast<float>(v * p.right);
    }

    // A voice without state between samples: value(τ) for i = 0 … count − 1 at start + i, only
    // over the part inside the film.
    template <class Value>
    void voice(std::int64_t start, std::int64_t count, Pan p, Value value) {
        // A voice starting at −100 begins with i = 100, so it sounds as if already under way. A
        // start far outside the film leaves the range empty.
        const std::int64_t from = std::max<std::int64_t>(0, -start);
        const std::int64_t to = std::min(count, n_ - start);
        for (std::int64_t i = from; i < to; ++i) place(start + i, value(static_cast<double>(i) / kRate), p);
    }

    Mix& mix() { return mix_; }

private:
    Mix& mix_;
    std::int64_t n_;
};

// Three harmonics of one note: T(τ) = sin ωτ + h2 sin 2ωτ + h3 sin 3ωτ.
double tone(double w, double tau, const Voicing& v) {
    return std::sin(w * tau) + v.h2 * std::sin(2 * w * tau) + v.h3 * std::sin(3 * w * tau);
}

// A 60 ms burst of brightened noise at `level`, its pan drawn first, then one draw per sample.
void hat(Bus& bus, double at, double level) {
    Mix& mix = bus.mix();
    const Pan p = pan((2 * mix.draw() - 1) * 0.3);
    const std::int64_t start = positionOf(at);
    double y = 0, previous = 0;
    // All 2880 draws are taken even where the sample is dropped, so a hat cut by the film's edge
    // leaves the noise of later voices unchanged.
    for (std::int64_t i = 0; i < 2880; ++i) {
        const double w = 2 * mix.draw() - 1;
        // The difference from the previous draw favours quick changes; moving 0.55 of the way
        // towards it softens the result a little.
        y += ((w - previous) - y) * 0.55;
        previous = w;
        bus.place(start + i, level * decay(static_cast<double>(i) / kRate, 0.018) * y, p);
    }
}

// Lays one five-note chord per bar on a grid that passes through the talk's start, where the first
// chord of the table falls.
void pad(Bus& bus, const Cues& cues, double bar) {
    static constexpr std::array<std::array<int, 5>, 4> film{
        {{48, 55, 64, 71, 74}, {45, 52, 60, 67, 71}, {41, 48, 57, 64, 69}, {43, 50, 59, 64, 67}}};
    static constexpr std::array<std::array<int, 5>, 4> studio{
        {{45, 52, 60, 64, 71}, {41, 48, 55, 64, 69}, {48, 55, 64, 71, 74}, {43, 50, 59, 62, 69}}};
    const auto& chords = cues.studio ? studio : film;
    // Each chord outlasts its bar by 1.2 s, so its release overlaps the next chord's attack and
    // the pad has no gaps.
    const std::int64_t count = countOf(bar + 1.2);
    // Counts back enough bars to cover the film's beginning: with the talk at 3 s and a 2.4 s bar,
    // k starts at −2, at −1.8 s.
    for (auto k = -static_cast<std::int64_t>(std::ceil(cues.talkStart / bar));; ++k) {
        const double t = cues.talkStart + static_cast<double>(k) * bar;
        if (!(t < cues.outro + 1.0)) break;
        // The remainder of a negative k is negative in C++, so 4 is added: k = −2 gives chord 2.
        const auto& chord = chords[static_cast<std::size_t>(((k % 4) + 4) % 4)];
        for (std::size_t j = 0; j < chord.size(); ++j) {
            const double a = j == 0 ? 0.0238 : 0.017;
            // A random start anywhere in a full turn, drawn for each note whether or not it
            // reaches the film.
            const double phi = pi * ((2 * bus.mix().draw() - 1) + 1);
            const double w = omega(chord[j]);
            const std::int64_t start = positionOf(t);
            const std::int64_t from = std::max<std::int64_t>(0, -start);
            const std::int64_t to =
                std::min<std::int64_t>(count, static_cast<std::int64_t>(bus.mix().left.size()) - start);
            // The pad is most of the bed's work: its three sines run as rotations.
            Sine swell(phi, 1.4451326206513049 / kRate, from), left(phi, 0.998 * w / kRate, from),
                right(1.3 * phi, 1.002 * w / kRate, from);
            for (std::int64_t i = from; i < to; ++i) {
                const double tau = static_cast<double>(i) / kRate;
                // Full for the bar, then a straight fall: 0.6 s past the bar it is 0.5.
                const double release = tau < bar ? 1.0 : std::max(0.0, 1 - (tau - bar) / 1.2);
                const double v = a * release * attack(tau, 1.1) * (1 + 0.25 * swell.next());
                // Written without a bounds check, which is right only because `from` and `to` are
                // already held inside the film. The sides differ on purpose: left runs 0.2 % below
                // the note and right 0.2 % above.
                const auto at = static_cast<std::size_t>(start + i);
                bus.mix().left[at] += static_cast<float>(v * left.next());
                bus.mix().right[at] += static_cast<float>(v * right.next());
            }
        }
    }
}

void bloom(Bus& bus, const Voicing& look, bool studio) {
    struct Note {
        int note;
        double level, pan;
    };
    static constexpr std::array<Note, 6> notes{
        {{48, 0.12, -0.3}, {55, 0.10, 0.3}, {60, 0.10, -0.1}, {64, 0.08, 0.2}, {67, 0.07, -0.2}, {74, 0.05, 0.4}}};
    const double d = studio ? 1.4 : 1.0, a = studio ? 0.02 : 0.012;
    for (const Note& n : notes) {
        const double w = omega(n.note + look.shift);
        // Starts at a fixed sample near the film's beginning, whatever the cues say.
        bus.voice(5760, 144000, pan(n.pan),
                  [&](double tau) { return decay(tau, d) * attack(tau, a) * (n.level * 0.8) * tone(w, tau, look); });
    }
}

// Plays kick, bass and hats bar by bar from the talk's start until 0.2 s before its end, growing
// denser as the bars pass.
void groove(Bus& bus, const Cues& cues, double beat, double bar, std::int64_t payoffBar) {
    static constexpr std::array<int, 4> filmBass{36, 33, 29, 31}, studioBass{33, 29, 36, 31};
    const auto& bassNotes = cues.studio ? studioBass : filmBass;
    const Pan centre = pan(0);
    const bool hasPayoff = cues.payoff.has_value();
    for (std::int64_t k = 0;; ++k) {
        const double b = cues.talkStart + static_cast<double>(k) * bar;
        if (!(b < cues.talkEnd - 0.2)) break;
        // With a payoff the full pattern waits for its bar; without one it starts at the fifth.
        const bool full = hasPayoff ? k >= payoffBar : k > 3;
        const double w = omega(bassNotes[static_cast<std::size_t>(k % 4)]);
        const double hatLevel = (cues.studio ? 0.7 : 1.0) * (full ? 0.03 : 0.018);
        const bool offBeats = k >= 2 || full;
        const bool ticks = !cues.studio && full;
        for (int j = 0; j < 4; ++j) {
            const double t = b + j * beat;
            if (t >= cues.talkEnd - 0.2) break;
            // The beat before the payoff bar stays silent, so the payoff lands after a breath.
            if (hasPayoff && k == payoffBar - 1 && j == 3) break;
            // Kicks fall on the first and third beats, and on all four once the pattern is full.
            if (j % 2 == 0 || full) {
                const double level = j == 0 ? 0.42 : 0.3;
                const std::int64_t start = positionOf(t);
                double psi = 0;
                for (std::int64_t i = 0; i < 15360; ++i) {
                    const double tau = static_cast<double>(i) / kRate;
                    // The pitch drops from 120 Hz towards 48 Hz, so the phase is summed step by
                    // step; multiplying time by the current frequency would bend the sweep. The
                    // loop also runs outside the film to keep that sum right.
                    psi += 2 * pi * (48 + 72 * decay(tau, 0.035)) / kRate;
                    bus.place(start + i, level * decay(tau, 0.13) * attack(tau, 0.002) * std::sin(psi), centre);
                }
            }
            {
                const double level = j == 0 ? 0.11 : 0.07;
                // The note stops a tenth of a beat early and ramps to zero over its last 50 ms,
                // which separates the notes without a click.
                const double length = 0.9 * beat;
                bus.voice(positionOf(t), countOf(length), centre, [&](double tau) {
                    return level * decay(tau, 0.6) * attack(tau, 0.01) * std::min((length - tau) / 0.05, 1.0) *
                           (std::sin(w * tau) + 0.3 * std::sin(2 * w * tau));
                });
            }
            // This hat takes its draws before the tick below although it sounds later; swapping
            // them changes the noise of both.
            if (offBeats) hat(bus, t + beat / 2, hatLevel);
            if (ticks) hat(bus, t, 0.012);
        }
    }
}

// Notes n = 0 … count − 1 of an arpeggio, each `step` seconds after the one before.
template <std::size_t Count>
void arpeggio(Bus& bus, const std::array<int, Count>& notes, const Voicing& look, double at, double step,
              double firstPan, std::int64_t length, double d, double level) {
    // Each note sits 0.2 further right, so four notes from −0.3 end at 0.3 and five from −0.4 at
    // 0.4.
    for (std::size_t n = 0; n < Count; ++n) {
        const double w = omega(notes[n] + look.shift);
        bus.voice(positionOf(at + step * static_cast<double>(n)), length, pan(firstPan + 0.2 * static_cast<double>(n)),
                  [&](double tau) { return decay(tau, d) * attack(tau, 0.004) * tone(w, tau, look) * level; });
    }
}

// Two short tones 60 ms apart, the second higher and a little quieter, the same in both looks.
void chime(Bus& bus, double t) {
    const Pan centre = pan(0);
    bus.voice(positionOf(t), 12000, centre, [](double tau) {
        return decay(tau, 0.05) * attack(tau, 0.003) *
               (std::sin(8284.444089745788 * tau) + 0.2 * std::sin(16568.888179491576 * tau)) * 0.05;
    });
    bus.voice(positionOf(t + 0.06), 12000, centre, [](double tau) {
        return decay(tau, 0.06) * attack(tau, 0.003) *
               (std::sin(11058.406140636072 * tau) + 0.2 * std::sin(22116.812281272145 * tau)) * 0.04;
    });
}

// Must hold before the voices run: an infinite outro or talk end would keep the bar loops from
// ending.
bool finite(const Cues& c) {
    if (!std::isfinite(c.length) || !std::isfinite(c.talkStart) || !std::isfinite(c.talkEnd) || !std::isfinite(c.outro))
        return false;
    if (c.payoff && !std::isfinite(*c.payoff)) return false;
    return std::all_of(c.notes.begin(), c.notes.end(), [](double t) { return std::isfinite(t); });
}

}  // namespace

double Mix::draw() {
    // The product wraps at 64 bits, which the generator relies on. The top 53 bits then give a
    // value from 0 up to but not including 1.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
}

// Noise smoothed twice, with a smoothing that opens when `up` and closes otherwise while the sound
// crosses the stereo field.
void Mix::whoosh(double at, double length, bool up, double amp) {
    Bus bus(*this);
    const std::int64_t start = positionOf(at), count = countOf(length);
    if (count == 0) return;
    double y1 = 0, y2 = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const double p = static_cast<double>(i) / static_cast<double>(count);
        const double e = up ? p : 1 - p;
        const double w = 2 * draw() - 1;
        // From 0.02, dark, to 0.27, bright; a larger step follows the noise more closely.
        const double c = 0.25 * e + 0.02;
        y1 += c * (w - y1);
        y2 += c * (y1 - y2);
        // Skipped only after the draw and both filters, so the part inside the film sounds as it
        // would in a whole whoosh.
        if (!bus.inside(start + i)) continue;
        // Squared, this rises from 0 to 1 at the middle and returns to 0, so neither end clicks.
        const double s = std::sin(pi * p);
        bus.place(start + i, 3 * amp * s * s * y2, pan(up ? p - 0.5 : 0.5 - p));
    }
}

std::vector<float> Mix::interleaved() const {
    std::vector<float> out(left.size() * 2);
    for (std::size_t i = 0; i < left.size(); ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
    return out;
}

// Looks for a tempo that puts the payoff on a bar line: k bars of four beats in d seconds need k ×
// 240 ÷ d. With d = 20 the Film look may take 84, 96 or 108 and picks 96, nearest to 100; the
// Studio look picks 84, nearest to 88.
double tempo(const Cues& cues) {
    const double preferred = cues.studio ? 88 : 100, low = cues.studio ? 78 : 84, high = cues.studio ? 100 : 116;
    if (!cues.payoff) return preferred;
    const double d = *cues.payoff - cues.talkStart;
    if (!(d > 3.0) || !std::isfinite(d)) return preferred;
    std::optional<double> best;
    for (int k = 1; k <= 40; ++k) {
        const double candidate = k * 240.0 / d;
        if (candidate < low || candidate > high) continue;
        // Distances equal but for rounding count as equal, so the slower tempo keeps the tie.
        if (!best || std::fabs(candidate - preferred) < std::fabs(*best - preferred) - 1e-9) best = candidate;
    }
    // Some gaps fit no whole number of bars: 3.2 s offers 75 and 150, outside both ranges. The
    // preferred tempo then stands and compose uses the bar nearest the payoff.
    return best.value_or(preferred);
}

Bed compose(const Cues& cues) {
    Mix mix;
    const std::size_t n = static_cast<std::size_t>(countOf(cues.length));
    mix.left.assign(n, 0.0f);
    mix.right.assign(n, 0.0f);
    const double bpm = tempo(cues);
    // Times that are not finite place nothing: the film keeps its length, silent.
    if (!finite(cues)) return {mix.interleaved(), bpm};
    const double beat = 60 / bpm, bar = 4 * beat;
    // Rounded rather than cut, since a fitted tempo can give 7.9999 bars instead of 8.
    const std::int64_t payoffBar =
        cues.payoff ? static_cast<std::int64_t>(std::round((*cues.payoff - cues.talkStart) / bar)) : 0;
    const Voicing look = voicing(cues.studio);
    Bus bus(mix);

    pad(bus, cues, bar);
    bloom(bus, look, cues.studio);
    // Loudest 0.4 s in, which is 0.15 s before the talk starts.
    mix.whoosh(cues.talkStart - 0.55, 0.8, true, 0.22);
    groove(bus, cues, beat, bar, payoffBar);
    if (cues.payoff) {
        const double t = cues.talkStart + static_cast<double>(payoffBar) * bar;
        // Ends exactly on the payoff's bar line, filling the beat the groove leaves silent.
        mix.whoosh(t - 0.85 * bar, 0.85 * bar, true, 0.16);
        arpeggio(bus, std::array<int, 4>{72, 76, 79, 84}, look, t, 0.045, -0.3, 105600, 0.8, 0.05);
    }
    for (double t : cues.notes) chime(bus, t);
    mix.whoosh(cues.talkEnd + 0.02, 0.9, false, 0.24);
    arpeggio(bus, std::array<int, 5>{72, 76, 79, 84, 88}, look, cues.outro + 0.25, 0.09, -0.4, 120000, 0.9, 0.06);
    // The closing chord keeps the Film look's harmonic weights in both looks.
    static constexpr std::array<int, 5> filmClose{48, 55, 60, 64, 71}, studioClose{45, 52, 60, 64, 71};
    const Voicing closeVoicing{0.35, 0.12, 0};
    for (int note : cues.studio ? studioClose : filmClose) {
        const double w = omega(note);
        bus.voice(positionOf(cues.outro + 0.7), 216000, pan(0),
                  [&](double tau) { return decay(tau, 2.2) * attack(tau, 0.4) * tone(w, tau, closeVoicing) * 0.05; });
    }
    // The fade must follow every voice, as it scales what is already mixed. A film shorter than
    // 1.2 s fades from its first sample, and an empty one skips the loop, so the division never
    // meets zero.
    const std::int64_t s = std::max<std::int64_t>(0, positionOf(cues.length - 1.2));
    const auto total = static_cast<std::int64_t>(n);
    for (std::int64_t i = s; i < total; ++i) {
        const double g = 1 - static_cast<double>(i - s) / static_cast<double>(total - s);
        const auto k = static_cast<std::size_t>(i);
        mix.left[k] = static_cast<float>(mix.left[k] * g);
        mix.right[k] = static_cast<float>(mix.right[k] * g);
    }
    return {mix.interleaved(), bpm};
}

}  // namespace tavo::Score
