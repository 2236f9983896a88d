#include "platform/music/music_beats.h"

#include "platform/fft/real_fft.h"
#include "platform/music/music_analyzer.h"
#include "platform/music/music_beat_network.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <future>
#include <memory>
#include <numeric>
#include <optional>

namespace tavo::MusicAnalyzer::detail {
namespace {

constexpr double kLowBandHz = 150;                         // where kick and bass roots live
constexpr double kHatBandHz = 2000;                        // above: hats and cymbals, which subdivide the beat
constexpr double kHatWeight = 0.1;                         // their share in what the beat tracker follows…
constexpr double kHatTempoWeight = 0.3;                    // …and in what the tempo is measured on
constexpr double kPreferredBpm = 100;                      // where a beat is sought when two levels tie
constexpr double kFastestBpm = 185, kSlowestBpm = 55;      // the beat is sought between these…
constexpr double kFastestDoubledBpm = 260;                 // …and the drums may double it up to here…
constexpr double kHeardBetween = 0.5;                      // the beat network's belief between beats that doubles…
constexpr double kHeardBetweenFast = 0.88;                 // …and past the fastest beat sought
constexpr double kTakingTurns = 0.5;                       // kick and snare alternating by this many spreads
constexpr double kKeptBeatStray = 0.15;                    // a tracked beat this far from its tempo sets the tempo
constexpr double kMinClarity = 0.06;                       // below: no steady pulse (noise, speech: 0.04 at most)
constexpr double kAttackFloor = 1.0;                       // an attack stands this many spreads above nothing
constexpr double kWeakShare = 0.2;                         // an edge beat standing out less than this is trimmed
constexpr double kMinPulse = 0.25;                         // attacks that keep the beat at least this well are music
constexpr long kNearBeats = 8;                             // either side: the beats an edge beat is weighed against
constexpr double kSnareTopHz = 6000;                       // above: hats alone
constexpr double kStruckLowWeight = 0.5;                   // the kick's share in where the beat falls
constexpr double kPhaseChangePrice = 4;                    // against a beat's usual strength
constexpr double kSwingLead = 2;                           // attacks a third on against a half or two thirds on…
constexpr double kSwingShare = 0.25;                       // …and against the attacks the tracker sits on
constexpr double kChangeWeight = 1.5, kSnareWeight = 0.5;  // downbeat cues against the kick
constexpr double kBassMoveWeight = 0.5;                    // the bass's new note, another cue of the one
constexpr double kBarPhaseChangePrice = 8;                 // against a beat's usual cue: the count slips…
constexpr double kMetreChangePrice = 20;                   // …or the bar changes between three and four beats
constexpr double kThreePrice = 0.1;                        // a beat's price for a bar of three: four wins a tie
constexpr double kMetrePower = 2;                          // how dearly a beat pays for a bar that repeats less
constexpr double kMinSubdivision = 0.1;                    // attacks between a beat's beats, against those on them
constexpr double kBelievedShare = 0.7;                     // the network's belief on a track, against its own, to vote

struct Tempo {
    double period = 0;   // frames
    double clarity = 0;  // the autocorrelation at the period against that at lag 0, in the clearest envelope
};

// Autocorrelation of an envelope against its own mean, lags 0..top, each divided by the count of
// products it sums: the power spectrum of the zero-padded envelope transformed again (it is real
// and even, so the forward transform is the inverse one up to scale).
std::vector<double> autocorrelation(const std::vector<double>& env, int top) {
    const int n = static_cast<int>(env.size());
    int size = 2;
    while (size < n + top + 1) size *= 2;
    const double mean = std::accumulate(env.begin(), env.end(), 0.0) / n;
    RealFft fft(size);
    auto in = fft.input();
    std::fill(in.begin(), in.end(), 0.f);
    for (int i = 0; i < n; ++i) in[i] = static_cast<float>(env[i] - mean);
    fft.run();
    std::vector<float> power(static_cast<std::size_t>(size));
    const auto out = fft.output();
    for (int k = 0; k <= size / 2; ++k) {
        power[k] = std::norm(out[k]);
        if (k > 0 && k < size / 2) power[size - k] = power[k];
    }
    std::copy(power.begin(), power.end(), in.begin());
    fft.run();
    std::vector<double> acf(static_cast<std::size_t>(top + 1), 0.0);
    for (int lag = 0; lag <= top && lag < n; ++lag) acf[lag] = fft.output()[lag].real() / size / (n - lag);
    return acf;
}

// Beat period in frames, chosen by a committee of onset envelopes (kicks, snares, hats, the
// whole-band attacks, the mix the tracker follows, and the beat network's belief). Each envelope
// scores a period by its autocorrelation at it and at its first multiples (a true beat repeats at
// two, three and four beats as well, where a passing coincidence does not), as a share of the best
// period that envelope finds; a period is worth its shares summed, weighted towards 100 beats per
// minute so that half and double tempo lose ties. One stream alone misleads in its own way (a kick
// three eighths apart repeats at a beat and a half, hats in sixteenths at every multiple of a
// sixteenth); the period most of them keep is the beat.
//
// The beat is also one level of a metre: two, three or four beats make a bar, and the bar is the
// period at which the song's pattern repeats most exactly. A syncopated groove repeats almost as
// well at a beat and a half as at a beat, but a bar of its true beats repeats better than any bar
// made of beats and a half: each period pays for how far the best bar it can make falls short of
// the song's best bar.
Tempo beatPeriod(const std::vector<const std::vector<double>*>& committee) {
    const int minLag = static_cast<int>(kFps * 60 / kFastestBpm),
              maxLag = static_cast<int>(kFps * 60 / kSlowestBpm) + 1;
    const auto& env = *committee.front();
    const int n = static_cast<int>(env.size());
    // Up to four multiples, as far as the song is long enough to show them.
    const int multiples = std::min(4, n / (2 * (maxLag + 2)));
    if (multiples < 1) return {};
    // Bars of two to four beats, each seen at it and its double where the song is long enough.
    const int minBar = 2 * minLag, maxBar = 4 * maxLag;
    const int barMultiples = std::min(2, n / (2 * (maxBar + 2)));
    const int top = std::max(multiples * (maxLag + 1), barMultiples * (maxBar + 1)) + 2;
    // The peaks of the multiples are sharp, so the period is sought in tenths of a frame.
    constexpr double kStep = 0.1;
    const int steps = static_cast<int>((maxLag - minLag) / kStep);
    std::vector<double> votes(static_cast<std::size_t>(steps + 1), 0.0), clearest(votes.size(), 0.0);
    bool leadHeard = false;  // the first envelope, which the metre is judged on, has a pulse
    for (const auto* member : committee) {
        const auto acf = autocorrelation(*member, top);
        if (!(acf[0] > 0)) continue;
        auto at = [&](double lag) {
            const int i = static_cast<int>(lag);
            const double f = lag - i;
            return acf[i] * (1 - f) + acf[i + 1] * f;
        };
        std::vector<double> comb(votes.size());
        for (int i = 0; i <= steps; ++i) {
            double sum = 0;
            for (int k = 1; k <= multiples; ++k) sum += at(k * (minLag + i * kStep));
            comb[i] = sum / multiples / acf[0];
        }
        for (std::size_t i = 0; i < comb.size(); ++i) clearest[i] = std::max(clearest[i], comb[i]);
        const double best = *std::max_element(comb.begin(), comb.end());
        if (!(best > 0)) continue;
        for (std::size_t i = 0; i < comb.size(); ++i) votes[i] += std::max(0.0, comb[i]) / best;
        if (member != committee.front()) continue;
        leadHeard = true;
        // The lead envelope's bars, taken at the peak within a frame: a bar is many frames long,
        // and a tempo a hair off the frame grid would otherwise miss it.
        auto bar = [&](double lag) {
            double sum = 0;
            for (int k = 1; k <= barMultiples; ++k) sum += std::max({at(k * lag - 1), at(k * lag), at(k * lag + 1)});
            return sum / barMultiples / acf[0];
        };
        if (barMultiples < 1) continue;
        double bestBar = 0;
        for (double b = minBar; b <= maxBar; b += 0.5) bestBar = std::max(bestBar, bar(b));
        if (!(bestBar > 0)) continue;
        for (int i = 0; i <= steps; ++i) {
            const double lag = minLag + i * kStep;
            double fit = 0;
            for (int beats = 2; beats <= 4; ++beats)
                if (beats * lag <= maxBar + 1) fit = std::max(fit, bar(beats * lag));
            votes[i] *= std::pow(std::clamp(fit / bestBar, 0.0, 1.0), kMetrePower);
        }
    }
    if (!leadHeard) return {};
    std::vector<double> score(votes.size());
    for (int i = 0; i <= steps; ++i) {
        const double lag = minLag + i * kStep;
        const double octaves = std::log2(60.0 * kFps / lag / kPreferredBpm);
        score[i] = votes[i] * std::exp(-0.5 * octaves * octaves / (0.9 * 0.9));
    }
    const int best = static_cast<int>(std::max_element(score.begin(), score.end()) - score.begin());
    if (!(score[best] > 0)) return {};
    // How clearly the song keeps that beat is told by the envelope that keeps it best: a ballad or
    // a hymn without drums keeps it in its chords' attacks, where the drums' envelopes hear
    // little more than they do in speech.
    return {minLag + best * kStep, clearest[best]};
}

// The beat period (frames) at every frame of a song whose tempo may move: a ramp, a
// ritardando, a part at another tempo. The period is measured as the song's is (the envelope's
// autocorrelation at it and its multiples) over 8 s windows a second apart, within a fifth either
// way of the song's own period. A window pays for straying from the song's period, so that a
// level the whole song disowns (a swing's triplet, a dotted beat) does not take over, and the path
// through the windows pays for every change, so the tempo moves where a stretch of several
// seconds says so and not for a fill or a noisy window.
std::vector<double> tempoCurve(const std::vector<double>& env, double period) {
    const int n = static_cast<int>(env.size());
    constexpr int kWindow = 8 * kFps, kHop = kFps, kMultiples = 4;
    constexpr double kReach = 1.5, kStep = 1.01;  // furthest from the song's period; step between candidates
    constexpr double kChangePrice = 2;            // per octave of change, against a window's clarity…
    constexpr double kStrayPrice = 0.3;           // …and per octave from the song's period, in every window
    std::vector<double> out(static_cast<std::size_t>(n), period);
    if (n < 2 * kWindow) return out;
    std::vector<double> lags;
    const double lowLag = std::max(kFps * 60 / kFastestBpm, period / kReach),
                 highLag = std::min(kFps * 60 / kSlowestBpm, period * kReach);
    for (double l = lowLag; l <= highLag; l *= kStep) lags.push_back(l);
    const int top = static_cast<int>(std::ceil(kMultiples * lags.back() * std::sqrt(kStep))) + 1;
    const double mean = std::accumulate(env.begin(), env.end(), 0.0) / n;
    std::vector<double> centred(env.size());
    for (int i = 0; i < n; ++i) centred[i] = env[i] - mean;
    std::vector<int> centres;
    for (int c = kWindow / 2; c + kWindow / 2 <= n; c += kHop) centres.push_back(c);
    const std::size_t states = lags.size();
    std::vector<std::vector<double>> total(centres.size(), std::vector<double>(states));
    std::vector<std::vector<int>> from(centres.size(), std::vector<int>(states, 0));
    std::vector<double> acf(static_cast<std::size_t>(top + 1));
    for (std::size_t w = 0; w < centres.size(); ++w) {
        const int a = centres[w] - kWindow / 2, b = centres[w] + kWindow / 2;
        for (int lag = 0; lag <= top; ++lag) {
            double sum = 0;
            for (int i = a + lag; i < b; ++i) sum += centred[i] * centred[i - lag];
            acf[lag] = sum / (b - a - lag);
        }
        auto at = [&](double lag) {
            const int i = static_cast<int>(lag);
            const double f = lag - i;
            return acf[i] * (1 - f) + acf[i + 1] * f;
        };
        for (std::size_t st = 0; st < states; ++st) {
            double clarity = 0;
            if (acf[0] > 0) {
                // Each candidate stands for the lags half a step either side of it: the peaks of
                // the multiples are sharper than the steps, and a candidate that fell between
                // them would lose to a level that merely hits the peaks of a fine subdivision
                // (five sixteenths against four).
                for (int k = 1; k <= kMultiples; ++k) {
                    const double lo = k * lags[st] / std::sqrt(kStep), hi = k * lags[st] * std::sqrt(kStep);
                    double peak = std::max(at(lo), at(hi));
                    for (int i = static_cast<int>(std::ceil(lo)); i <= hi; ++i) peak = std::max(peak, acf[i]);
                    clarity += peak;
                }
                clarity /= kMultiples * acf[0];
            }
            clarity -= kStrayPrice * std::abs(std::log2(lags[st] / period));
            if (w == 0) {
                total[w][st] = clarity;
                continue;
            }
            double best = -1e300;
            for (std::size_t q = 0; q < states; ++q) {
                const double v = total[w - 1][q] - kChangePrice * std::abs(std::log2(lags[st] / lags[q]));
                if (v > best) {
                    best = v;
                    from[w][st] = static_cast<int>(q);
                }
            }
            total[w][st] = best + clarity;
        }
    }
    std::vector<double> chosen(centres.size());
    int st = static_cast<int>(std::max_element(total.back().begin(), total.back().end()) - total.back().begin());
    for (std::size_t w = centres.size(); w-- > 0;) {
        chosen[w] = lags[st];
        st = from[w][st];
    }
    for (int f = 0; f < n; ++f) {
        if (f <= centres.front()) {
            out[f] = chosen.front();
        } else if (f >= centres.back()) {
            out[f] = chosen.back();
        } else {
            const std::size_t w = static_cast<std::size_t>((f - centres.front()) / kHop);
            const double x = static_cast<double>(f - centres[w]) / kHop;
            out[f] = chosen[w] * (1 - x) + chosen[std::min(w + 1, chosen.size() - 1)] * x;
        }
    }
    return out;
}

// Beat frames by dynamic programming: each beat adds its onset strength and pays for any
// departure of its distance from the previous beat from the period there.
std::vector<int> trackBeats(std::vector<double> env, const std::vector<double>& periods) {
    const int n = static_cast<int>(env.size());
    // In units of its own spread, so the tightness means the same in any song.
    double mean = std::accumulate(env.begin(), env.end(), 0.0) / n, var = 0;
    for (double v : env) var += (v - mean) * (v - mean);
    const double sd = std::sqrt(var / n);
    for (double& v : env) v = sd > 0 ? v / sd : 0;
    std::vector<double> score(static_cast<std::size_t>(n), 0.0);
    std::vector<int> back(static_cast<std::size_t>(n), -1);
    constexpr double kTightness = 100;
    for (int t = 0; t < n; ++t) {
        const double period = periods[t];
        const int lo = static_cast<int>(std::floor(period / 2)), hi = static_cast<int>(std::ceil(period * 2));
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
    for (int i = std::max(0, n - static_cast<int>(periods.back())); i < n; ++i)
        if (score[i] > score[t]) t = i;
    std::vector<int> beats;
    for (; t >= 0; t = back[t]) beats.push_back(t);
    std::reverse(beats.begin(), beats.end());
    return beats;
}

std::vector<double> halved(std::vector<double> periods) {
    for (double& p : periods) p /= 2;
    return periods;
}

std::vector<double> inOwnSpread(std::vector<double> v) {
    double sum = 0, sq = 0;
    for (double x : v) sum += x, sq += x * x;
    const double n = static_cast<double>(std::max<std::size_t>(1, v.size()));
    const double sd = std::sqrt(std::max(0.0, sq / n - (sum / n) * (sum / n)));
    for (double& x : v) x = sd > 0 ? x / sd : 0;
    return v;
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

// How well the attacks keep the beat around frame f: their autocorrelation over the eight beats
// around it at a beat, half a bar or a bar (each within a frame), against their spread there; the
// bar, as a grid at an odd multiple of the music's own beat repeats only there. Music with any
// pulse, however soft, comes out well above steady noise, whose attacks keep no beat (0.2 at most).
double pulseAround(const std::vector<double>& env, int f, double period) {
    const int beat = static_cast<int>(std::lround(period)), n = static_cast<int>(env.size());
    if (beat < 2) return 0;
    // The eight beats, moved inside the song at its ends.
    const int from = std::max(0, std::min(f - 4 * beat, n - 1 - 8 * beat)), to = std::min(n - 1, from + 8 * beat);
    double best = 0;
    for (int k : {1, 2, 4}) {
        const int a = from, b = to - k * beat - 1;
        if (b - a < 3 * beat) continue;
        for (int lag = k * beat - 1; lag <= k * beat + 1; ++lag) {
            double mx = 0, my = 0;
            for (int i = a; i < b; ++i) mx += env[i], my += env[i + lag];
            mx /= b - a, my /= b - a;
            double xy = 0, xx = 0, yy = 0;
            for (int i = a; i < b; ++i) {
                const double x = env[i] - mx, y = env[i + lag] - my;
                xy += x * y, xx += x * x, yy += y * y;
            }
            if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
        }
    }
    return best;
}

// Median of v over the kNearBeats values either side of i.
double medianNear(const std::vector<double>& v, std::size_t i) {
    const long n = static_cast<long>(v.size()), at = static_cast<long>(i);
    return median(
        std::vector<double>(v.begin() + std::max(0L, at - kNearBeats), v.begin() + std::min(n, at + kNearBeats + 1)));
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

// How much sounds between the beats of the level twice as fast as the tracked one, against what
// sounds on them: the attacks at a quarter and three quarters of the tracked beat (the doubled
// beat's straight "and"), or at its sixths (the doubled beat's triplets and swung "and"),
// whichever is more. Listeners count a level whose beats are subdivided; a one-drop at 75, whose
// hats in eighths, chords on the "and" and bass all fall on a grid at 150, has nothing finer,
// and 150 is its subdivision, not its beat.
double betweenDoubledBeats(const std::vector<int>& frames, const std::vector<double>& local,
                           const std::vector<double>& attack) {
    double on = 0, straight = 0, triplets = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const double t = static_cast<double>(frames[i]) / kFps, beat = local[i] / kFps;
        auto at = [&](double share) { return peakNear(attack, t + share * beat, 2); };
        on += at(0) + at(0.5);
        straight += at(0.25) + at(0.75);
        triplets += 0.5 * (at(1.0 / 6) + at(1.0 / 3) + at(2.0 / 3) + at(5.0 / 6));
    }
    return on > 0 ? std::max(straight, triplets) / on : 0.0;
}

// How nearly the beat network believes in a beat half way between the given beats as much as on
// them: per stretch of eight beats, the smaller of its summed belief on them and between them
// against the larger; the median over the stretches. Beats that slip to the "and" for a stretch
// and back are at the wrong phase there, not at half the level, and the stretches say so one by
// one where the whole song would not.
double heardBetween(const std::vector<int>& frames, const Pulse& p) {
    constexpr std::size_t kStretch = 8;
    std::vector<double> shares;
    for (std::size_t from = 0; from + kStretch < frames.size(); from += kStretch) {
        double on = 0, between = 0;
        for (std::size_t i = from; i < from + kStretch; ++i) {
            on += peakNear(p.beat, static_cast<double>(frames[i]) / kFps, 2);
            between += peakNear(p.beat, 0.5 * (frames[i] + frames[i + 1]) / kFps, 2);
        }
        const double larger = std::max(on, between);
        shares.push_back(larger > 0 ? std::min(on, between) / larger : 0.0);
    }
    return shares.empty() ? 0.0 : median(std::move(shares));
}

// Whether the beat is twice as fast as the tracked level: the kicks and snares fall as
// regularly between the tracked beats as on them (a kick on every beat, a backbeat snare). What
// counts is how many places are struck, so a syncopated kick now and then does not make the
// beat faster; hats count for nothing here, as they run in eighths or sixteenths whatever the
// beat. The faster level must itself be subdivided by something, and the beat network, which
// learned the levels songs are written at, must hear a beat between its own beats at the tracked
// level (`heard`) at least half as well as on them: a slow rhythm and blues fills its eighths with
// ride and bass, and they are its subdivision. Past the fastest beat sought, a pattern like that
// is as often a song at 110 with a busy bass as polka or bluegrass at 220; there the network must
// hear the beats between nearly as well as those on them. It is asked about its own beats, not a
// tracker's, which may sit on a swung "and" where it hears little either side.
bool twiceAsFast(const std::vector<int>& frames, const Pulse& p, double period, double heard) {
    const double doubled = 60.0 * kFps / period * 2;
    if (frames.size() < 8 || doubled > kFastestDoubledBpm) return false;
    if (heard < kHeardBetween || (doubled > kFastestBpm && heard < kHeardBetweenFast)) return false;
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
    return struck > 0 && b >= 0.7 * a && betweenDoubledBeats(frames, local, p.attack) >= kMinSubdivision;
}

// How clearly kicks and snares take turns on the given beats: a kick on one, the snare on the
// next. Per stretch of 16 beats, the snare's excess on one parity of beats and the kick's on the
// other, the smaller of the two (in units of their spreads), whichever parity holds it; the mean
// over the stretches, so a phase that slips by a beat between stretches counts as well.
double takingTurns(const std::vector<double>& times, const Pulse& p) {
    constexpr std::size_t kStretch = 16;
    double total = 0;
    int stretches = 0;
    for (std::size_t from = 0; from + kStretch <= times.size(); from += kStretch) {
        double snare[2] = {0, 0}, kick[2] = {0, 0};
        for (std::size_t i = from; i < from + kStretch; ++i) {
            snare[i % 2] += peakNear(p.snare, times[i], 3) / (kStretch / 2);
            kick[i % 2] += peakNear(p.kick, times[i], 3) / (kStretch / 2);
        }
        total += std::max(std::min(snare[0] - snare[1], kick[1] - kick[0]),
                          std::min(snare[1] - snare[0], kick[0] - kick[1]));
        ++stretches;
    }
    return stretches ? total / stretches : 0;
}

std::vector<double> seconds(const std::vector<int>& frames) {
    std::vector<double> t;
    for (int f : frames) t.push_back(static_cast<double>(f) / kFps);
    return t;
}

// How clearly kick and snare take turns on the beats of twice the song's level, tracked on the
// drums; nothing where that level is faster than a backbeat goes. It does not depend on the
// envelope a tracker followed, so every tracker is judged against one measure of it.
std::optional<double> turnsAtTwiceTheLevel(const Pulse& p, double period, const std::vector<double>& periods) {
    if (60.0 * kFps / period * 2 > kFastestDoubledBpm) return std::nullopt;
    return takingTurns(seconds(trackBeats(p.all, halved(periods))), p);
}

// Whether the drum pattern puts the beat at twice the tracked level: the snare's backbeat falls
// on every other beat of the level listeners count, the kick on the beats between. Fast music
// (drum and bass, punk) is tracked at half its tempo, where the tracker may follow a syncopated
// kick and kick and snare no longer take turns; followed at twice the level, they take turns by
// half a spread or more, and at the tracked level by less (a kick that also lands on the "and"
// of the slow beat makes them seem to take turns a little there too). A one-drop, whose rim and
// kick fall together on three, takes turns as clearly at its own level as at the doubled one.
bool backbeatTwiceAsFast(const std::vector<int>& frames, const Pulse& p, std::optional<double> turnsWhenDoubled) {
    return turnsWhenDoubled && *turnsWhenDoubled >= kTakingTurns && takingTurns(seconds(frames), p) < kTakingTurns;
}

// Where the tracker itself moves by half a beat against the tempo it was given (it left the
// kicks for off-beat chords, or found them again): true from that beat on, false before, each
// such move turning it over. A few beats running long or short by half a beat in all make one
// move; a whole beat lost or gained leaves the phase as it was.
std::vector<bool> trackerTurns(const std::vector<int>& frames, const std::vector<double>& periods) {
    const std::size_t n = frames.size();
    std::vector<bool> turned(n, false);
    if (n < 2 || periods.empty()) return turned;
    constexpr std::size_t kSpan = 4;   // gaps a move is looked for over…
    constexpr double kMove = 0.3;      // …and by how many beats in all they must stray to make one
    std::vector<double> stray(n - 1);  // each gap against the tempo there, in beats
    for (std::size_t j = 0; j + 1 < n; ++j) {
        const double beat =
            periods[std::clamp<std::size_t>(static_cast<std::size_t>(std::max(frames[j], 0)), 0, periods.size() - 1)];
        stray[j] = (frames[j + 1] - frames[j]) / beat - 1;
    }
    auto sum = [&](std::size_t a, std::size_t b) {  // gaps a..b-1, within the song
        double s = 0;
        for (std::size_t k = a; k < std::min(b, stray.size()); ++k) s += stray[k];
        return s;
    };
    std::vector<std::size_t> moves;
    for (std::size_t j = 0; j < stray.size();) {
        if (std::abs(sum(j, j + kSpan)) < kMove) {
            ++j;
            continue;
        }
        std::size_t at = j;
        for (std::size_t k = j; k < std::min(j + kSpan, stray.size()); ++k)
            if (std::abs(sum(k, k + kSpan)) > std::abs(sum(at, at + kSpan))) at = k;
        // The whole move, from a little before to a little after the stretch that strays.
        const long halves = std::lround(2 * sum(at >= 2 ? at - 2 : 0, at + kSpan + 2));
        if (halves % 2 != 0) moves.push_back(std::min(n - 1, at + kSpan / 2));
        j = at + kSpan + 2;
    }
    bool now = false;
    std::size_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
        while (next < moves.size() && moves[next] <= i) now = !now, ++next;
        turned[i] = now;
    }
    return turned;
}

// The tracker follows whatever onsets are strongest; where those are off-beat hats (a house
// intro, the hats between the kicks) it sits half a beat off. Each beat either stays or moves
// half a beat on, whichever carries the kicks and snares, with a price for every change of the
// music's phase so a stretch without them (an intro of hats alone) keeps the phase the music
// around it confirms. Where the tracker itself moved by half a beat, staying with it is the
// change.
std::vector<int> beatsOnThePulse(const std::vector<int>& frames, const Pulse& p, double period,
                                 const std::vector<double>& periods) {
    const std::size_t n = frames.size();
    if (n < 2) return frames;
    const auto local = localPeriods(frames, period);
    const auto turned = trackerTurns(frames, periods);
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
            const bool across = turned[j] != turned[i];
            stayNear[i] += across ? move[j] : stay[j];
            moveNear[i] += across ? stay[j] : move[j];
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
            // The state before that keeps the music's phase.
            const int same = turned[i] != turned[i - 1] ? 1 - s : s;
            const double keep = score[i - 1][same], change = score[i - 1][1 - same] - price;
            from[i][s] = keep >= change ? same : 1 - same;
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

// In a swung groove the "and" comes late, two thirds of the way to the next beat, and may sound
// as loud as the beat itself (a ride, a shuffle's second note). A tracker that sits on it finds
// the beat a third of a beat later, and little two thirds later or half way, where the straight
// "and" would be; straight music has as much or more at those places. The beat a third on is
// struck, not the tail of the note before: a straight groove tracked at twice its tempo has
// nothing at a third, half or two thirds of its beat, and a little ringing a third on would
// otherwise outweigh silence twice over. Each beat whose two bars around it say so moves on by a
// third of a beat. The beat's length is the tracker's own there, which follows the tempo where it
// moves.
std::vector<int> offTheSwungAnd(const std::vector<int>& frames, const Pulse& p, const std::vector<double>& periods) {
    const std::size_t n = frames.size();
    if (n < 8) return frames;
    std::vector<double> local(n);
    for (std::size_t i = 0; i < n; ++i)
        local[i] = periods[static_cast<std::size_t>(std::clamp(frames[i], 0, static_cast<int>(periods.size()) - 1))];
    std::vector<double> on(n), early(n), half(n), late(n);
    for (std::size_t i = 0; i < n; ++i) {
        on[i] = peakNear(p.attack, static_cast<double>(frames[i]) / kFps, 2);
        early[i] = peakNear(p.attack, (frames[i] + local[i] / 3) / kFps, 2);
        half[i] = peakNear(p.attack, (frames[i] + local[i] / 2) / kFps, 2);
        late[i] = peakNear(p.attack, (frames[i] + 2 * local[i] / 3) / kFps, 2);
    }
    std::vector<int> out;
    for (std::size_t i = 0; i < n; ++i) {
        double o = 0, e = 0, h = 0, l = 0;
        for (std::size_t j = i >= 4 ? i - 4 : 0; j < std::min(n, i + 4); ++j)
            o += on[j], e += early[j], h += half[j], l += late[j];
        const int f = e > kSwingLead * std::max(h, l) && e > kSwingShare * o
                          ? snapTo(p.drive, static_cast<int>(std::lround(frames[i] + local[i] / 3)), 3, 1.0)
                          : frames[i];
        // Where a stretch starts or stops moving, two beats land two thirds of a beat apart.
        if (!out.empty() && f - out.back() < 0.7 * local[i]) continue;
        out.push_back(f);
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

}  // namespace

struct OnsetFrames::Detector {
    std::unique_ptr<aubio_onset_t, void (*)(aubio_onset_t*)> onset{nullptr, del_aubio_onset};
    std::unique_ptr<fvec_t, void (*)(fvec_t*)> in{nullptr, del_fvec}, out{nullptr, del_fvec};
};

OnsetFrames::OnsetFrames(int rate) : detector_(std::make_unique<Detector>()) {
    hop_ = static_cast<int>(std::lround(static_cast<double>(rate) / kFps));
    uint_t win = 256;
    while (win < 2 * static_cast<uint_t>(hop_)) win *= 2;
    detector_->onset.reset(new_aubio_onset("specflux", win, static_cast<uint_t>(hop_), static_cast<uint_t>(rate)));
    if (!detector_->onset) throw MusicError("cannot start the onset detector");
    detector_->in.reset(new_fvec(static_cast<uint_t>(hop_)));
    detector_->out.reset(new_fvec(1));
    // aubio's descriptor of a hop describes the window that ends with it; starting half a
    // window less one hop early puts each onset's peak on the frame of the onset.
    first_ = -(static_cast<long long>(win / 2) - hop_);
}

OnsetFrames::~OnsetFrames() = default;

void OnsetFrames::add(const float* samples) {
    std::copy(samples, samples + hop_, detector_->in->data);
    aubio_onset_do(detector_->onset.get(), detector_->in.get(), detector_->out.get());
    envelope_.push_back(aubio_onset_get_descriptor(detector_->onset.get()));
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
    p.kick = low;
    p.snare.resize(low.size());
    for (std::size_t i = 0; i < low.size(); ++i) {
        p.struck[i] = kStruckLowWeight * low[i] + mid[i] + high[i];
        p.snare[i] = mid[i] + high[i];
    }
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
    p.kick.resize(n);
    p.snare.resize(n);
    attack.resize(n);
    p.attack = inOwnSpread(std::move(attack));
    p.beat = beatActivation(s);
    p.beat.resize(n);
    return p;
}

Grid findBeats(const Pulse& p, const std::vector<double>& frameDb) {
    Grid g;
    // The network votes too: it hears the beat where a drumless tune keeps it in its melody, and
    // does not believe in the beats and a half that the strokes of a syncopated pattern repeat at.
    const Tempo tempo = beatPeriod({&p.tempo, &p.kick, &p.snare, &p.high, &p.attack, &p.beat});
    if (!(tempo.period > 0) || tempo.clarity < kMinClarity) return g;
    const auto tempoPeriods = tempoCurve(p.tempo, tempo.period);
    const auto turnsWhenDoubled = turnsAtTwiceTheLevel(p, tempo.period, tempoPeriods);
    // The network's own beats, which its tracker starts from, and how well it hears the beats
    // between them, which every tracker asks: found once, beside the other trackers.
    struct NetworkBeats {
        std::vector<int> frames;
        double heard = 0;
    };
    const auto network = std::async(std::launch::async, [&] {
                             NetworkBeats n{trackBeats(p.beat, tempoPeriods)};
                             n.heard = heardBetween(n.frames, p);
                             return n;
                         }).share();
    // The beats one envelope leads to: tracked on it, the level doubled where the drums say so,
    // the phase held to the kicks and snares and off a swung "and". The network's track keeps
    // its own phase: it learned where the beat falls under distorted guitars and a bass that
    // strike the "and" harder than the snare strikes its backbeat, where the strokes mislead;
    // where it hears an intro's off-beat hats as the beat, the drum trackers outvote it.
    struct Track {
        std::vector<int> frames;
        double period = 0;
    };
    auto track = [&](const std::vector<double>& follow) {
        Track t{&follow == &p.beat ? network.get().frames : trackBeats(follow, tempoPeriods), tempo.period};
        const double heard = network.get().heard;
        auto periods = tempoPeriods;
        // Kick and snare already taking turns on the tracked beats are a backbeat at this level:
        // a slow groove whose kicks, bass and sixteenth hats fill the eighths between its beats is
        // not twice as fast for that.
        const bool filledBetween =
            twiceAsFast(t.frames, p, t.period, heard) && takingTurns(seconds(t.frames), p) < kTakingTurns;
        if (filledBetween || backbeatTwiceAsFast(t.frames, p, turnsWhenDoubled)) {
            t.period /= 2;
            periods = halved(std::move(periods));
            t.frames = trackBeats(follow, periods);
        }
        if (&follow != &p.beat) t.frames = beatsOnThePulse(t.frames, p, t.period, periods);
        t.frames = offTheSwungAnd(t.frames, p, periods);
        return t;
    };
    // A committee of trackers, each following its own envelope: the beat network, the mix of
    // drums and hats, the kick and snare strokes alone, and the kicks, snares and chords. Each
    // misleads in its own way (the network hears off-beat hats as the beat where nothing else
    // sounds, the mix follows whatever is loudest), and the track the others agree with most is
    // the one kept; the network's wins a tie.
    std::vector<std::future<Track>> running;
    for (const auto* follow : {&p.beat, &p.all, &p.struck, &p.drive})
        running.push_back(std::async(std::launch::async, [&track, follow] { return track(*follow); }));
    std::vector<Track> tracks;
    for (auto& r : running) tracks.push_back(r.get());
    // The drum trackers follow envelopes that share their strokes, so they may all sit together on
    // the same off-beat percussion (a conga's slap and a cascara on the "and" of a salsa) and
    // outvote the network, which learned where a beat falls in such music. Their number then
    // says nothing; the network's belief on their beats does: far below its belief on its own
    // beats, they are not the beat, and they leave the committee.
    auto belief = [&](const Track& t) {
        if (t.frames.empty()) return 0.0;
        double sum = 0;
        for (int f : t.frames) sum += peakNear(p.beat, static_cast<double>(f) / kFps, 2);
        return sum / static_cast<double>(t.frames.size());
    };
    const double networkBelief = belief(tracks.front());
    std::vector<bool> sitting(tracks.size(), true);
    for (std::size_t i = 1; i < tracks.size(); ++i) sitting[i] = belief(tracks[i]) >= kBelievedShare * networkBelief;
    // Share of one track's beats within three frames of a beat of the other.
    auto agreement = [](const Track& x, const Track& y) {
        if (x.frames.empty()) return 0.0;
        std::size_t hits = 0, j = 0;
        for (int f : x.frames) {
            while (j + 1 < y.frames.size() && y.frames[j + 1] <= f) ++j;
            const bool near = (j < y.frames.size() && std::abs(y.frames[j] - f) <= 3) ||
                              (j + 1 < y.frames.size() && std::abs(y.frames[j + 1] - f) <= 3);
            hits += near;
        }
        return static_cast<double>(hits) / static_cast<double>(x.frames.size());
    };
    std::size_t chosen = 0;
    double most = -1;  // summed both ways, against every other track
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (!sitting[i]) continue;
        double sum = 0;
        for (std::size_t j = 0; j < tracks.size(); ++j)
            if (j != i && sitting[j]) sum += agreement(tracks[i], tracks[j]) + agreement(tracks[j], tracks[i]);
        if (sum > most + 1e-9) most = sum, chosen = i;
    }
    auto frames = std::move(tracks[chosen].frames);
    // A tracker may keep to a beat other than the tempo it was given (the beats so clear that it
    // leaves the tempo's for them): the beat's length is then the one its beats keep, or each beat
    // would count as one and a half and the song's tempo not be its beats'.
    double period = tracks[chosen].period;
    if (frames.size() > 8) {
        std::vector<double> gaps;
        for (std::size_t i = 1; i < frames.size(); ++i) gaps.push_back(frames[i] - frames[i - 1]);
        const double kept = median(std::move(gaps));
        if (std::abs(kept / period - 1) > kKeptBeatStray) period = kept;
    }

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
    std::vector<double> sal, strokes;
    for (int f : frames) {
        sal.push_back(salience(std::min(f, last)));
        strokes.push_back(peakNear(p.attack, static_cast<double>(f) / kFps, 3));
    }
    // A beat stands out against the beats around it, not against the whole song, so that a soft
    // intro before loud drums is music too; and only where the attacks keep the beat, so that
    // steady noise, whose attacks stand out by chance, is not. A song whose attacks keep its beat
    // loosely throughout (a grid that is not quite the music's own) is held to half its usual
    // pulse, so that it still has a start and an end.
    const auto local = localPeriods(frames, period);
    std::vector<double> pulses;
    for (std::size_t i = 0; i < frames.size(); ++i) pulses.push_back(pulseAround(p.attack, frames[i], local[i]));
    const double keeps = std::min(kMinPulse, 0.5 * median(pulses));
    std::vector<bool> out(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        out[i] = sal[i] > kWeakShare * medianNear(sal, i) && pulses[i] >= keeps;
    // The music starts with the first run of four beats of which at least two stand out (a
    // sparse tune may leave every other beat bare) that begins with one that does, and ends with
    // the last such run: a lone attack (the click of a recording starting) is not yet a beat.
    const std::size_t run = 4;
    auto standsOut = [&](std::size_t from, int step) {
        std::size_t count = 0;
        for (std::size_t k = 0; k < run; ++k) {
            const long i = static_cast<long>(from) + step * static_cast<long>(k);
            if (i < 0 || i >= static_cast<long>(out.size())) return false;
            if (out[static_cast<std::size_t>(i)]) ++count;
        }
        return count >= run / 2;
    };
    // The first and last beat themselves are struck, not just near a stroke: a song's ringing
    // end is no beat.
    auto struck = [&](std::size_t i) { return strokes[i] > kWeakShare * medianNear(strokes, i); };
    std::size_t first = 0, end = frames.size();
    while (first < end && !(out[first] && standsOut(first, 1) && struck(first))) ++first;
    while (end > first && !(out[end - 1] && standsOut(end - 1, -1) && struck(end - 1))) --end;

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

std::vector<int> barStarts(const Grid& grid, const Pulse& p, const Spectrum& s) {
    const std::size_t n = grid.beats.size();
    std::vector<double> kick(n), snare(n);
    std::vector<std::array<double, 12>> chroma(n), bass(n);
    for (std::size_t i = 0; i < n; ++i) {
        kick[i] = peakNear(p.low, grid.beats[i], 3);
        snare[i] = peakNear(p.mid, grid.beats[i], 3);
        const int a = std::clamp(static_cast<int>(std::lround(grid.beats[i] * kFps)), 0, s.frames - 1);
        const int b = i + 1 < n ? std::clamp(static_cast<int>(std::lround(grid.beats[i + 1] * kFps)), a + 1, s.frames)
                                : std::min(s.frames, a + static_cast<int>(grid.period * kFps));
        chroma[i].fill(0);
        bass[i].fill(0);
        for (int f = a; f < b; ++f)
            for (int c = 0; c < 12; ++c) {
                const std::size_t at = static_cast<std::size_t>(f) * 12 + c;
                chroma[i][c] += s.harmony[at];
                // What the whole chroma has beyond the chords above the bass: the bass's note.
                bass[i][c] += s.chroma[at] - s.harmony[at];
            }
    }
    // Harmony is compared over a bar before the beat and a bar after it, so a walking bass or
    // a passing chord inside the bar does not look like the change of bar; each metre has its
    // own bar to compare over.
    auto change = [&](const std::vector<std::array<double, 12>>& notes, std::size_t side) {
        std::vector<double> out(n, 0.0);
        for (std::size_t i = side; i + side <= n; ++i) {
            if (grid.index[i + side - 1] - grid.index[i - side] != static_cast<long>(2 * side - 1)) continue;
            std::array<double, 12> before{}, after{};
            for (std::size_t k = 0; k < side; ++k)
                for (int c = 0; c < 12; ++c) {
                    before[c] += notes[i - 1 - k][c];
                    after[c] += notes[i + k][c];
                }
            double dot = 0, na = 0, nb = 0;
            for (int c = 0; c < 12; ++c) {
                dot += before[c] * after[c];
                na += before[c] * before[c];
                nb += after[c] * after[c];
            }
            if (na > 0 && nb > 0) out[i] = 1 - dot / std::sqrt(na * nb);
        }
        return out;
    };
    // Each cue is taken against its own mean and less it, so a place of the bar that carries
    // nothing special scores nothing whatever the metre: a bar of three then wins over a bar
    // of four only where its ones stand out more often than four's would.
    auto centred = [](std::vector<double> v) {
        const double m = v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
        for (double& x : v) x = m > 0 ? x / m - 1 : 0.0;
        return v;
    };
    kick = centred(std::move(kick));
    snare = centred(std::move(snare));
    const std::array<std::vector<double>, 2> changes{centred(change(chroma, 3)), centred(change(chroma, 4))};
    // The bass moving to a new note on the beat, against the beat before: the root of a new
    // chord, heard in songs whose kick and chords leave the one unmarked.
    const std::vector<double> bassMove = centred(change(bass, 1));

    // Beats and bar lines decoded together over the place in the bar: a state is a metre of
    // three or four beats and which of the grid's places (mod the metre) is the one. The count
    // of the bar may slip by a beat, or the metre change, where the tracker lost a beat or the
    // music put in a short bar, at a price that only several bars of evidence pay.
    struct State {
        int metre, one;
    };
    std::vector<State> states;
    for (int metre : {4, 3})
        for (int one = 0; one < metre; ++one) states.push_back({metre, one});
    const std::size_t m = states.size();
    std::vector<std::vector<int>> from(n, std::vector<int>(m));
    std::vector<double> best(m, 0.0), next(m);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < m; ++k) {
            const auto [metre, one] = states[k];
            from[i][k] = static_cast<int>(k);
            double carried = best[k];
            for (std::size_t j = 0; i > 0 && j < m; ++j) {
                const double price = states[j].metre == metre ? kBarPhaseChangePrice : kMetreChangePrice;
                if (j != k && best[j] - price > carried) carried = best[j] - price, from[i][k] = static_cast<int>(j);
            }
            const int place = static_cast<int>(((grid.index[i] - one) % metre + metre) % metre);
            double score = 0;
            if (place == 0) score = kick[i] + kChangeWeight * changes[metre == 4][i] + kBassMoveWeight * bassMove[i];
            // A snare here says the bar began one or three beats ago; in three, on two or three.
            else if (metre == 3 || place % 2 == 1)
                score = kSnareWeight * snare[i];
            next[k] = carried + score - (metre == 3 ? kThreePrice : 0.0);
        }
        std::swap(best, next);
    }
    std::vector<int> bars;
    std::size_t k = static_cast<std::size_t>(std::max_element(best.begin(), best.end()) - best.begin());
    for (std::size_t i = n; i-- > 0;) {
        const auto [metre, one] = states[k];
        if (grid.index[i] % metre == one) bars.push_back(static_cast<int>(i));
        k = static_cast<std::size_t>(from[i][k]);
    }
    std::reverse(bars.begin(), bars.end());
    return bars;
}

}  // namespace tavo::MusicAnalyzer::detail
