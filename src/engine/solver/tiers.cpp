// Song layouts: where the song starts under the reel, where its drop lands, where the reel may end.
#include <algorithm>
#include <cmath>

#include "engine/solver/solver_detail.h"
#include "engine/solver/solver_text.h"

namespace tavo::Solver {

namespace {

// Timing shared by both routes. It refers to the song and options instead of copying them, so it
// must not outlive either. The defaults match 120 beats a minute in four; the bar default survives
// when the song has fewer than two bars.
struct Common {
    const SongMap& song;
    const SolveOptions& options;
    double bar = 2.0;
    double beat = 0.5;

    // The bar line nearest to a song time; of equal distances the earlier bar.
    std::size_t nearestBar(double t) const {
        // An empty bar list also gives 0, so callers check song.bars before indexing with the
        // result.
        std::size_t best = 0;
        for (std::size_t i = 1; i < song.bars.size(); ++i)
            if (std::abs(song.bars[i] - t) < std::abs(song.bars[best] - t)) best = i;
        return best;
    }

    // Bars, beats and end bars in reel time for a song that starts at song time s.
    void fillGrid(Config& c) const {
        // The start must be set in the config before this call, as every time below is measured
        // from it.
        const double s = c.songStart;
        // Keeps a margin of half a second before the reel and one second after its longest length.
        // With a start of 10 and a maximum of 30, song times between 9.5 and 41 become -0.5 to 31.
        auto window = [&](const std::vector<double>& times) {
            std::vector<double> out;
            for (double t : times)
                if (t - s > -0.5 && t - s < options.maxSeconds + 1) out.push_back(t - s);
            return out;
        };
        c.bars = window(song.bars);
        c.beats = window(song.beats);
        // An end is a bar line within the allowed lengths, give or take 0.01 s, that the song
        // still reaches: s + b turns the reel time back into song time.
        c.ends.clear();
        for (double b : c.bars)
            if (b >= options.minSeconds - 0.01 && b <= options.maxSeconds + 0.01 && s + b <= song.duration)
                c.ends.push_back(b);
    }

    // Gap and build of a drop landing at song time d, shifted into the reel of start s.
    void fillDrop(Config& c, const Drop& drop, double d) const {
        // Like the grid, this needs songStart set beforehand.
        const double s = c.songStart;
        // A long gap is cut to its last two beats, and a drop without one gets the beat before it.
        // With beat 0.5 and start 4, a gap of 8 to 10 becomes 5 to 6 in the reel.
        if (drop.gap)
            c.gap = Span{std::max(drop.gap->start, drop.gap->end - 2 * beat) - s, drop.gap->end - s};
        else
            c.gap = Span{d - beat - s, d - s};
        // Without a known build, four bars before the drop stand in. A build that began before the
        // reel is clamped to 0.
        c.build = std::max(0.0, (drop.build ? *drop.build : d - 4 * bar) - s);
    }

    // Mean energy between two song times; 0 over an empty stretch.
    double meanEnergy(double a, double b) const {
        const double n = static_cast<double>(song.energy.size());
        // Clamped while still doubles, because converting a negative value to an unsigned index
        // would be undefined. At 10 samples a second, 3.25 to 5.0 covers samples 32 to 49.
        const double lo = std::max(std::trunc(a * song.hz), 0.0);
        const double hi = std::min(std::trunc(b * song.hz), n);
        if (!(hi > lo)) return 0;
        double sum = 0;
        for (auto i = static_cast<std::size_t>(lo); i < static_cast<std::size_t>(hi); ++i) sum += song.energy[i];
        return sum / (hi - lo);
    }
};

// The stable sort leaves drops of equal score in the map's order, which keeps the result
// repeatable.
std::vector<Drop> ranked(const std::vector<Drop>& drops) {
    std::vector<Drop> out = drops;
    std::stable_sort(out.begin(), out.end(), [](const Drop& a, const Drop& b) { return a.score > b.score; });
    return out;
}

bool anyWithin(const std::vector<Span>& spans, double t, double distance) {
    return std::any_of(spans.begin(), spans.end(), [&](const Span& s) { return std::abs(s.start - t) < distance; });
}

// Tier 0 takes starts that put a drop near the requested dropAt, or all drop starts when none is
// requested; tier 1 takes the remaining drop starts and tier 2 the starts without a drop. A song
// without bars leaves all three empty.
std::vector<std::vector<Config>> freeRoute(const Common& k, bool payoff) {
    const SongMap& song = k.song;
    const SolveOptions& o = k.options;
    std::vector<std::vector<Config>> tiers(3);

    if (payoff && !song.bars.empty()) {
        auto drops = ranked(song.drops);
        if (drops.size() > 3) drops.resize(3);
        for (const Drop& drop : drops) {
            const std::size_t dropBar = k.nearestBar(drop.time);
            // The drop is moved onto its nearest bar line, so one a quarter bar or more away is
            // passed over: 0.5 s with bars of 2 s.
            if (std::abs(song.bars[dropBar] - drop.time) >= k.bar / 4) continue;
            const double d = song.bars[dropBar];
            // Walks back from the bar before the drop; testing before decrementing keeps the
            // unsigned index from wrapping at 0.
            for (std::size_t j = dropBar; j-- > 0;) {
                const double s = song.bars[j];
                const double reelDrop = d - s;
                // The distance grows with each step back, so too long ends the walk while too
                // short only skips. With a maximum of 30 and bars of 2 s, distances 4 to 26
                // remain.
                if (reelDrop > o.maxSeconds - 2.5) break;
                if (reelDrop < 2.5) continue;
                Config c;
                c.songStart = s;
                c.drop = reelDrop;
                c.dropScore = drop.score;
                k.fillDrop(c, drop, d);
                k.fillGrid(c);
                c.label = detail::format("free: song from %.2f, drop %.2f (score %.2f) at reel %.2f", s, drop.time,
                                         drop.score, reelDrop);
                const double bonus = anyWithin(song.sections, s, 0.12)  ? 0.6
                                     : anyWithin(song.phrases, s, 0.12) ? 0.3
                                                                        : 0.0;
                // A score of 0.8 gives 1.2, lowered to 0.6 when the start is on a section. Section
                // and phrase bonuses do not add up.
                c.bias = (1 - drop.score) * 6 - bonus;
                const bool preferred = !o.dropAt || std::abs(reelDrop - *o.dropAt) <= k.bar / 2;
                tiers[preferred ? 0 : 1].push_back(std::move(c));
            }
        }
    }

    std::vector<double> starts;
    for (const Span& section : song.sections) {
        if (starts.size() == 6) break;
        starts.push_back(section.start);
    }
    // Only a map without sections falls back to the first bar; sections that miss the bar grid are
    // simply skipped below.
    if (song.sections.empty() && !song.bars.empty()) starts.push_back(song.bars.front());
    for (double start : starts) {
        if (song.bars.empty()) break;
        const double b = song.bars[k.nearestBar(start)];
        if (std::abs(b - start) >= k.bar / 4) continue;
        Config c;
        c.songStart = b;
        k.fillGrid(c);
        c.bias = 2.0;
        c.label = detail::format("free: song from %.2f, no drop", b);
        tiers[2].push_back(std::move(c));
    }
    return tiers;
}

// The song is not shifted here: songStart keeps its default and song times serve directly as reel
// times. Tier 2 receives its plain config in every case, so the result is never entirely empty.
std::vector<std::vector<Config>> apiRoute(const Common& k, bool payoff) {
    const SongMap& song = k.song;
    const SolveOptions& o = k.options;
    std::vector<std::vector<Config>> tiers(3);
    // Leaves at least 2.5 s of reel on either side of the drop.
    const double lo = 2.5, hi = o.maxSeconds - 2.5;

    std::vector<Drop> eligible;
    for (const Drop& d : ranked(song.drops))
        if (d.time >= lo && d.time <= hi) eligible.push_back(d);

    if (payoff) {
        for (const Drop& drop : eligible) {
            Config c;
            c.drop = drop.time;
            c.dropScore = drop.score;
            k.fillDrop(c, drop, drop.time);
            k.fillGrid(c);
            c.bias = (1 - drop.score) * 6;
            c.label = detail::format("api: drop %.2f (score %.2f)", drop.time, drop.score);
            tiers[0].push_back(std::move(c));
        }
    }

    if (payoff && song.hz > 0 && !song.energy.empty()) {
        std::optional<double> chosen;
        double bestStep = 0;
        for (double b : song.bars) {
            if (b < lo || b > hi) continue;
            const bool nearDrop = std::any_of(eligible.begin(), eligible.end(),
                                              [&](const Drop& d) { return std::abs(d.time - b) < 0.1; });
            // This bar is already offered through its drop when payoff is set.
            if (nearDrop) continue;
            // Compares one bar after the line with two before it. Near the song's start the
            // earlier stretch shrinks: at 2.5 with bars of 2 s it covers 0 to 2.5.
            const double step = k.meanEnergy(b, b + k.bar) - k.meanEnergy(b - 2 * k.bar, b);
            // The first usable bar is taken even if its energy falls; later ones must beat it
            // strictly, so ties keep the earlier bar.
            if (!chosen || step > bestStep) {
                chosen = b;
                bestStep = step;
            }
        }
        if (chosen) {
            const double b = *chosen;
            Config c;
            c.drop = b;
            c.dropScore = 0.5;
            c.gap = Span{b - k.beat, b};
            c.build = std::max(0.0, b - 4 * k.bar);
            k.fillGrid(c);
            // The same value the drop formula gives for the score of 0.5 set above.
            c.bias = 3.0;
            c.label = detail::format("api: energy step %.2f", b);
            tiers[1].push_back(std::move(c));
        }
    }

    Config plain;
    k.fillGrid(plain);
    plain.label = "api: no drop";
    tiers[2].push_back(std::move(plain));
    return tiers;
}

}  // namespace

// Measures the bar and beat, then hands over to the route chosen in the options. Drops are
// considered only if some segment carries a moment.
std::vector<std::vector<Config>> tiers(const SongMap& song, const SolveOptions& options,
                                       const std::vector<Segment>& segments) {
    Common k{song, options};
    // The mean spacing: nine bars from 1 to 17 s give 2 s.
    if (song.bars.size() >= 2)
        k.bar = (song.bars.back() - song.bars.front()) / static_cast<double>(song.bars.size() - 1);
    // The floor of 1 keeps a zero tempo from dividing by zero.
    k.beat = 60 / std::max(song.bpm, 1.0);
    const bool payoff =
        std::any_of(segments.begin(), segments.end(), [](const Segment& s) { return s.moment.has_value(); });
    return options.route == Route::free ? freeRoute(k, payoff) : apiRoute(k, payoff);
}

}  // namespace tavo::Solver
