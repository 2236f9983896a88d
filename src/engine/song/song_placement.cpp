// Where a song lands (its drops) and where a reel should start it. Everything here is a pure
// function of the song map; the bar length is a median recomputed where used, as the maps are
// small and a cached value could go stale when a caller edits the map.
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/model/song_map.h"
#include "engine/song/song_math.h"
#include "platform/log/log.h"
#include "platform/text/format.h"

namespace tavo {

namespace {
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
}  // namespace

double SongMap::barLength() const {
    // Four beats at the stated tempo, 2 s at 120; the floor of 1 guards against a zero tempo.
    if (bars.size() < 2) return 240.0 / std::max(bpm, 1.0);
    std::vector<double> diffs;
    diffs.reserve(bars.size() - 1);
    for (std::size_t i = 1; i < bars.size(); ++i) diffs.push_back(bars[i] - bars[i - 1]);
    // The median ignores a missed bar line: spacings of 2, 2, 2 and 4 give 2, where the mean would
    // give 2.5.
    return SongMath::percentile(std::move(diffs), 0.5);
}

double SongMap::beatLength() const { return bpm > 0 ? 60.0 / bpm : barLength() / 4; }

// Rounds to the nearest sample and may return a negative index or one past the series, so callers
// clamp it.
long SongMap::index(double time) const { return std::lround(time * hz); }

double SongMap::average(const std::vector<double>& series, double from, double to) const {
    const long n = static_cast<long>(series.size());
    const long a = std::max(index(from), 0L), b = std::min(n, index(to));
    // A stretch too short to hold a sample yields the sample at its start, or the last one when it
    // begins past the end. Only an empty series gives 0.
    if (b <= a) return n == 0 ? 0 : series[static_cast<std::size_t>(std::min(n - 1, a))];
    double sum = 0;
    for (long i = a; i < b; ++i) sum += series[static_cast<std::size_t>(i)];
    return sum / static_cast<double>(b - a);
}

// Finds the quiet stretch just before a hit by walking back from it, first to the last quiet
// sample and then to where the quiet begins. Returns nothing if no quiet sample lies within about
// two beats or the stretch has an unsuitable length.
std::optional<Span> SongMap::gap(double before, double level) const {
    const long n = static_cast<long>(std::min(drums.size(), bass.size()));
    long i = std::min(static_cast<long>(drums.size()) - 1, index(before) - 1);
    const long lowest = std::max(index(before - 2.1 * beatLength()), -1L);
    if (i <= lowest) return std::nullopt;
    // Quiet is relative to the level after the hit but never stricter than 0.12: a level of 0.5
    // gives 0.15, and 0.3 gives 0.12.
    const double threshold = std::max(0.3 * level, 0.12);
    auto quiet = [&](long k) {
        // A sample beyond the shorter series counts as loud: there is nothing quiet to measure.
        if (k < 0 || k >= n) return false;
        return (drums[static_cast<std::size_t>(k)] + bass[static_cast<std::size_t>(k)]) / 2 < threshold;
    };
    // The samples right before the hit may already be loud, so they are stepped over until the
    // search limit.
    while (!quiet(i)) {
        --i;
        if (i <= lowest) return std::nullopt;
    }
    const long e = i;
    long j = e, k = 0;
    const double bar = barLength();
    while (true) {
        if (j < 0) {
            j = -1;
            break;
        }
        // Once past two bars the count stops, and the length check below then rejects the stretch.
        if (!quiet(j) || static_cast<double>(k) / hz > 2 * bar) break;
        ++k;
        --j;
    }
    // j stands one before the first quiet sample. At 10 samples a second, quiet samples 76 to 79
    // leave e = 79 and j = 75: 0.4 s, returned as 7.6 to 8.0.
    const double length = static_cast<double>(e - j) / hz;
    if (0.5 * beatLength() <= length && length <= 2 * bar)
        return Span{static_cast<double>(j + 1) / hz, static_cast<double>(e + 1) / hz};
    return std::nullopt;
}

// Looks for a rise in loudness or drums over the bars leading to the drop, and returns where it
// starts and its strength up to 1. The drop must lie on a bar line; otherwise, or when nothing
// rises enough, the result is no start and 0.
std::pair<std::optional<double>, double> SongMap::build(double before, double drop) const {
    auto it = std::find_if(bars.begin(), bars.end(), [&](double b) { return std::fabs(b - drop) < 0.01; });
    if (it == bars.end()) return {std::nullopt, 0};
    const long k = it - bars.begin();
    const double bar = barLength();
    const double eDrop = average(energy, drop, drop + 2 * bar);
    // Longer builds are tried first, so the longest stretch that qualifies wins.
    for (long n = 8; n >= 4; --n) {
        if (k - n < 0) continue;
        std::vector<double> loud, drum;
        bool rejected = false;
        for (long i = k - n; i < k; ++i) {
            const double from = bars[static_cast<std::size_t>(i)];
            // Bars are cut at `before`, where the gap begins, so that its silence does not spoil
            // the rise. Remainders of a quarter bar or less are left out.
            const double to = std::min(bars[static_cast<std::size_t>(i + 1)], before);
            if (!(to - from > bar / 4)) continue;
            // A bar with nearly the drop's energy means the music had already arrived. A shorter
            // stretch may still pass if it leaves that bar out.
            if (average(energy, from, to) >= eDrop - 0.05) {
                rejected = true;
                break;
            }
            loud.push_back(average(loudness, from, to));
            drum.push_back(average(drums, from, to));
        }
        if (rejected || loud.size() < 4) continue;
        const double m1 = static_cast<double>(loud.size() - 1);
        const auto fl = SongMath::fit(loud), fd = SongMath::fit(drum);
        // Slope times the number of steps is the rise along the fitted line, counted only if the
        // values follow it reasonably. Eight bars climbing 0.01 each in loudness give 0.07 / 0.15,
        // about 0.47, which passes the 0.4 below.
        const double riseL = fl.r >= 0.5 ? fl.slope * m1 / 0.15 : 0;
        const double riseD = fd.r >= 0.5 ? fd.slope * m1 / 0.3 : 0;
        const double rise = std::max(riseL, riseD);
        if (rise >= 0.4) return {bars[static_cast<std::size_t>(k - n)], std::min(rise, 1.0)};
    }
    return {std::nullopt, 0};
}

// Scores a time by comparing the two bars after it with the two before, then weighs in the gap,
// the build and how long the fullness lasts.
Drop SongMap::dropScore(double t, bool sectionStart) const {
    const double bar = barLength(), after = t + 2 * bar, before = t - 2 * bar;
    const double dA = average(drums, t, after), bA = average(bass, t, after), fullness = dA + bA;
    // Half the summed drums and bass is their mean, the same measure the gap search compares with
    // its threshold.
    const std::optional<Span> g = gap(t, 0.5 * fullness);
    const double dd = dA - average(drums, before, t), db = bA - average(bass, before, t);
    // The stronger change dominates. If both rise by x the result is x; rises of 0.5 and 0.1 give
    // 0.42.
    const double plain = 0.6 * std::max(dd, db) + 0.2 * (dd + db);
    double gapHit = 0;
    if (g) {
        const double g1 = dA - average(drums, g->start, g->end), g2 = bA - average(bass, g->start, g->end);
        // Contrast against near silence comes easily, so it counts at 0.6 of its size.
        gapHit = 0.6 * (0.6 * std::max(g1, g2) + 0.2 * (g1 + g2));
    }
    const double hit = std::max(plain, gapHit);
    const double step = (average(loudness, t, after) - average(loudness, before, t)) * 20;
    const double full = clamp01((average(energy, t, after) - 0.45) / 0.45);
    // Compares the third and fourth bars after the drop with the first two. The 0.1 floor avoids
    // dividing by nothing, and growing louder earns no extra.
    const double sustain = std::min(
        (average(drums, after, t + 4 * bar) + average(bass, after, t + 4 * bar)) / std::max(fullness, 0.1), 1.0);
    const auto [buildStart, rise] = build(g ? g->start : t, t);
    const double gv = g ? 0.5 : 0, base = sectionStart ? 0.05 : 0.02;
    // The factors multiply, so a weak impact cannot be rescued by a good build. With sustain and
    // full at 1, a step of 5, a hit of 0.5 and neither gap nor build, the product is 0.75, or 0.8
    // with the section base. A gap and a full build would exceed 1, hence the cap.
    double score = (0.4 + 0.6 * sustain) * (0.3 + 0.45 * full + 0.25 * (gv + 0.5 * rise)) *
                       (0.4 * std::clamp(step / 5, 0.0, 1.0) + 0.6 * std::clamp(2 * hit, 0.0, 1.0)) +
                   base;
    score = std::min(score, 1.0);
    if (SongMath::debug()) {
        const std::string gapText = g ? text::format("%.2f-%.2f", g->start, g->end) : "-";
        const std::string buildText = buildStart ? text::format("%.1f", *buildStart) : "-";
        Log::raw(text::format(
            "  %7.2f  hit %+.2f  step %+5.1f LU  full %.2f  sustain %.2f  gap %s  build %s %.2f  %s\u2192 %.3f\n", t,
            hit, step, full, sustain, gapText.c_str(), buildText.c_str(), rise, sectionStart ? "S " : "", score));
    }
    return Drop{t, SongMath::round(score, 3), buildStart, g};
}

// Scores the bars within a beat of a section or phrase start, in the order of the bar list, not by
// score.
std::vector<Drop> SongMap::dropCandidates(std::optional<Span> range) const {
    const double beat = beatLength(), bar = barLength();
    std::vector<double> starts;
    for (const Span& s : sections) starts.push_back(s.start);
    for (const Span& s : phrases) starts.push_back(s.start);
    auto near = [&](double t, const std::vector<double>& list) {
        return std::any_of(list.begin(), list.end(), [&](double s) { return std::fabs(s - t) < beat; });
    };
    std::vector<double> times;
    for (double b : bars)
        if (near(b, starts)) times.push_back(b);
    // Too few marked bars would leave little choice, so every bar is considered instead.
    if (times.size() < 8) times = bars;
    std::vector<double> sectionStarts;
    for (const Span& s : sections) sectionStarts.push_back(s.start);
    std::vector<Drop> out;
    for (double t : times) {
        // The score needs music on both sides: with bars of 2 s in a song of 180 s, only times
        // from 3 to 176 count.
        if (!(1.5 * bar <= t && t + 2 * bar <= duration)) continue;
        if (range && !(range->start <= t && t <= range->end)) continue;
        out.push_back(dropScore(t, near(t, sectionStarts)));
    }
    return out;
}

// Picks greedily from the strongest down, so the result is ordered by score, not by time.
std::vector<Drop> SongMap::findDrops(std::optional<Span> range, long limit) const {
    std::vector<Drop> sorted = dropCandidates(range);
    if (sorted.empty() || limit <= 0) return {};
    std::stable_sort(sorted.begin(), sorted.end(), [](const Drop& a, const Drop& b) { return a.score > b.score; });
    // Half the best score, but at least 0.15: a best of 0.8 asks for 0.4. If even the best is
    // under 0.15, nothing is returned.
    const double floor = std::max(0.5 * sorted.front().score, 0.15);
    // Of two drops closer than this, the stronger stays.
    const double spacing = 3.5 * barLength();
    std::vector<Drop> kept;
    for (const Drop& d : sorted) {
        if (d.score < floor || static_cast<long>(kept.size()) >= limit) continue;
        bool apart =
            std::all_of(kept.begin(), kept.end(), [&](const Drop& k) { return std::fabs(k.time - d.time) >= spacing; });
        if (apart) kept.push_back(d);
    }
    return kept;
}

SongMap::Window SongMap::window(double start, double length) const {
    const double end = start + std::max(length, 0.0);
    const std::vector<Drop> found = findDrops(Span{start, end}, 6);
    // The end is excluded although the drop search includes it, so adjoining windows do not both
    // claim a drop there. The tiny tolerance keeps a beat that rounding put just before the start.
    auto belongs = [&](double x) { return start - 0.000001 <= x && x < start + length; };
    Window w;
    for (const Drop& d : found) {
        if (!belongs(d.time)) continue;
        Drop moved = d;
        moved.time = d.time - start;
        // A build that began earlier is shown as starting with the window.
        if (d.build) moved.build = std::max(*d.build - start, 0.0);
        if (d.gap) moved.gap = Span{std::max(d.gap->start - start, 0.0), d.gap->end - start};
        w.drops.push_back(moved);
    }
    for (double b : beats)
        if (belongs(b)) w.beats.push_back(b - start);
    for (double b : bars)
        if (belongs(b)) w.bars.push_back(b - start);
    return w;
}

// Applies neither the score floor nor the spacing of findDrops, so a weak drop is still returned;
// ties keep the first candidate.
std::optional<Drop> SongMap::openingDrop(Span range) const {
    std::optional<Drop> best;
    for (const Drop& d : dropCandidates(range))
        if (!best || d.score > best->score) best = d;
    return best;
}

// Tries the map's stored drops against each possible start, and returns nothing if there are no
// drops or no pairing fits.
std::optional<SongMap::Placement> SongMap::bestStart(double dropAt, double length) const {
    const double bar = barLength(), beat = beatLength(), tolerance = 0.5 * bar + 0.01;
    // The song's own beginning comes first and counts as a phrase and section start below. The
    // tolerance of half a bar lets evenly spaced bars reach any wanted drop time.
    std::vector<double> starts{0.0};
    starts.insert(starts.end(), bars.begin(), bars.end());
    auto near = [&](double s, const std::vector<Span>& spans) {
        return std::any_of(spans.begin(), spans.end(), [&](const Span& p) { return std::fabs(p.start - s) < beat; });
    };
    std::optional<Placement> best;
    double bestValue = 0;
    for (const Drop& d : drops) {
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const double s = starts[i];
            const double off = std::fabs((d.time - s) - dropAt);
            // The reel may overrun the song by 0.05 s at most, and the drop must come after the
            // start.
            if (!(s + length <= duration + 0.05 && s < d.time && off <= tolerance)) continue;
            const bool first = i == 0;
            const bool onPhrase = first || near(s, phrases), onSection = first || near(s, sections);
            const bool buildOK = d.build && s >= *d.build - beat;
            // Each flag counts as 0 or 1. Half a bar off costs 0.1, so a drop scoring 0.8 there,
            // on a phrase and section start but without a build, is worth 0.78.
            const double value = d.score - 0.2 * off / bar + 0.04 * onPhrase + 0.04 * onSection + 0.03 * buildOK;
            if (!best || value > bestValue) {
                best = Placement{s, d};
                bestValue = value;
            }
        }
    }
    return best;
}

}  // namespace tavo
