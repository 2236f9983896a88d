// The bar-grid programme: voice starts, picture cuts and the end bar of one song layout, frame
// by frame, so that cuts fall just ahead of the beat and the payoff lands on the drop.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/solver/solver_detail.h"

namespace tavo::Solver {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Extra cost of a cut d frames after a beat: cheapest one to two frames ahead of it.
double shape(double d) {
    if (d < -2) return (-2 - d) * 0.5;
    if (d <= -1) return 0;
    return (d + 1) * 1.5;
}

double leadCost(double lead) {
    if (lead >= 4) return 0.3 * (lead - 3);
    if (lead >= 0) return 0;
    return 0.08 * -lead;
}

// Start frames of one segment, with the best path into each.
struct Column {
    std::int64_t lo = 0, hi = -1;
    std::vector<double> best;
    std::vector<std::int64_t> prev, cut;
    bool has(std::int64_t s) const { return s >= lo && s <= hi; }
    std::size_t at(std::int64_t s) const { return static_cast<std::size_t>(s - lo); }
};

}  // namespace

std::optional<Solution> dp(const Config& config, const std::vector<Segment>& segments, const TakeMap& take,
                           const SolveOptions& options) {
    if (config.ends.empty() || segments.empty()) return std::nullopt;
    const double fps = options.fps;
    const std::size_t n = segments.size();

    const double maxEnd = *std::max_element(config.ends.begin(), config.ends.end());
    const double lastFrame = std::round(fps * maxEnd);
    if (!(lastFrame >= 0)) return std::nullopt;
    const auto F = static_cast<std::int64_t>(lastFrame);
    const std::int64_t top = F + 2;

    const bool hasDrop = config.drop.has_value();
    const double D = hasDrop ? fps * *config.drop : 0;
    const double buildFrame = config.build ? fps * *config.build : 0;
    auto inBuildZone = [&](double f) { return hasDrop && f >= buildFrame && f < D - 0.5; };
    const double beatLength = config.beats.size() >= 2 ? (config.beats.back() - config.beats.front()) /
                                                             static_cast<double>(config.beats.size() - 1)
                                                       : 0.5;

    std::optional<std::size_t> payoffSegment;
    if (hasDrop)
        for (std::size_t i = 0; i < n; ++i)
            if (segments[i].moment) {
                payoffSegment = i;
                break;
            }
    const double T = payoffSegment ? D - fps * *segments[*payoffSegment].moment : 0;
    const bool payoffRule = payoffSegment && config.gap && *segments[*payoffSegment].moment == 0;
    const double G = payoffRule ? fps * (*config.drop - config.gap->start) : 0;

    // Grid cost of every frame: high everywhere, low just ahead of beats and bar lines.
    std::vector<double> grid(static_cast<std::size_t>(top + 1), 6.0);
    auto offer = [&](double t, double w) {
        const double whole = std::trunc(t);
        const double from = std::max(whole - 10, 0.0), to = std::min(whole + 10, static_cast<double>(top));
        for (double f = from; f <= to; f += 1) {
            double& g = grid[static_cast<std::size_t>(f)];
            g = std::min(g, w + shape(f - t));
        }
    };
    auto nearBar = [&](double t, double offset, double distance) {
        return std::any_of(config.bars.begin(), config.bars.end(),
                           [&](double b) { return std::abs(b + offset - t) < distance; });
    };
    for (double b : config.beats) {
        double w = nearBar(b, 0, 0.05) ? 0.0 : nearBar(b, 2 * beatLength, 0.08) ? 0.5 : 0.8;
        if (w != 0.0 && inBuildZone(fps * b)) w = 0.2;
        offer(fps * b, w);
    }
    for (double b : config.bars) offer(fps * b, 0.0);

    std::vector<double> length(n);
    for (std::size_t i = 0; i < n; ++i) length[i] = fps * (segments[i].last - segments[i].first);
    auto minPause = [&](std::size_t i) { return payoffRule && i == *payoffSegment ? G : 0.06 * fps; };
    auto maxPause = [&](std::size_t i) { return 0.7 * fps + (payoffRule && i == *payoffSegment ? G : 0.0); };

    // Windows of allowed voice-start frames, kept in doubles until they are known to be small.
    std::vector<Column> columns(n);
    double lo = 2, hi = std::min(std::floor(fps * segments[0].first), std::floor(fps * 0.5));
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) {
            lo = std::ceil(lo + length[i - 1] + minPause(i));
            hi = std::floor(hi + length[i - 1] + maxPause(i));
        }
        // Well-formed segments never start below frame 2; segments that end before they start
        // (a damaged take map) could push a window below frame 0 and its cuts off the grid.
        lo = std::max(lo, 0.0);
        if (payoffSegment && i == *payoffSegment) {
            lo = std::max(lo, std::ceil(T - 2));
            hi = std::min(hi, std::floor(T + 1));
        }
        hi = std::min(hi, static_cast<double>(top));
        if (!(hi >= lo)) return std::nullopt;
        Column& c = columns[i];
        c.lo = static_cast<std::int64_t>(lo);
        c.hi = static_cast<std::int64_t>(hi);
        const auto size = static_cast<std::size_t>(c.hi - c.lo + 1);
        c.best.assign(size, kInf);
        c.prev.assign(size, -1);
        c.cut.assign(size, -1);
    }

    for (std::int64_t s = columns[0].lo; s <= columns[0].hi; ++s)
        columns[0].best[columns[0].at(s)] = 0.15 * std::abs(static_cast<double>(s - 4));

    const double zoneStart = config.gap ? fps * config.gap->start : D;
    for (std::size_t i = 1; i < n; ++i) {
        const Column& before = columns[i - 1];
        Column& here = columns[i];
        const double len = length[i - 1];
        const double minP = minPause(i), maxP = maxPause(i);
        const bool isPayoff = payoffSegment && i == *payoffSegment;
        const double pauseTarget = minP > 0.06 * fps ? minP + 3 : 7;
        const double pauseExtra = minP > 0.06 * fps ? minP : 0;
        const double sourceLead = std::floor(fps * segments[i].first);
        const double dropFrame = std::round(D) - 1;

        for (std::int64_t s = here.lo; s <= here.hi; ++s) {
            const auto sd = static_cast<double>(s);
            const double pFrom = std::max(std::ceil(sd - len - maxP), static_cast<double>(before.lo));
            const double pTo = std::min(std::floor(sd - len - minP), static_cast<double>(before.hi));
            for (double pd = pFrom; pd <= pTo; pd += 1) {
                const auto p = static_cast<std::int64_t>(pd);
                const double prior = before.best[before.at(p)];
                if (prior == kInf) continue;
                if (payoffRule && isPayoff && fps * config.gap->start < pd + len) continue;

                double cFrom = std::max({pd + 1, std::ceil(pd + len), sd - sourceLead});
                double cTo = std::min(sd + 5, static_cast<double>(top));
                if (isPayoff) {
                    cTo = std::min(cTo, dropFrame);
                    if (*segments[i].moment == 0) cFrom = std::max(cFrom, dropFrame);
                }
                double bestCut = kInf;
                double chosen = -1;
                for (double c = cFrom; c <= cTo; c += 1) {
                    if (hasDrop && !isPayoff && c > zoneStart - 1 && c < D + 3) continue;
                    const double shortest = fps * beatLength * (inBuildZone(c) ? 1 : 2);
                    const double cost = grid[static_cast<std::size_t>(c)] + leadCost(c - sd) +
                                        0.1 * std::max(0.0, shortest - (c - pd + 2));
                    if (cost < bestCut) {
                        bestCut = cost;
                        chosen = c;
                    }
                }
                if (bestCut == kInf) continue;

                const double pause = sd - (pd + len);
                double pauseCost = 0;
                const double excess = std::abs(pause - pauseTarget) - 2;
                if (excess > 0) pauseCost += (pause > pauseTarget ? 0.1 : 0.15) * excess;
                pauseCost += 0.3 * std::max(0.0, pause - 15 - pauseExtra);

                const double total = prior + pauseCost + bestCut;
                const std::size_t k = here.at(s);
                if (total < here.best[k]) {
                    here.best[k] = total;
                    here.prev[k] = p;
                    here.cut[k] = static_cast<std::int64_t>(chosen);
                }
            }
        }
    }

    const Column& tail = columns.back();
    const Segment& lastSegment = segments.back();
    const bool dropShare = options.route == Route::free && !options.dropAt && hasDrop;
    double bestTotal = kInf;
    std::int64_t bestStart = 0, bestEnd = 0;
    for (std::int64_t s = tail.lo; s <= tail.hi; ++s) {
        const double prior = tail.best[tail.at(s)];
        if (prior == kInf) continue;
        const auto sd = static_cast<double>(s);
        for (double e : config.ends) {
            const double E = std::round(fps * e);
            const double K = E - (sd + length.back());
            if (K < 0.3 * fps) continue;
            double cost = 0.15 * std::max(0.0, K - 0.9 * fps) + 0.4 * std::max(0.0, K - 1.5 * fps);
            const double takeEnd = lastSegment.first + (E - sd) / fps;
            if (takeEnd > take.duration) cost += 0.2 * fps * (takeEnd - take.duration);
            if (dropShare) cost += 20 * std::max(0.0, std::abs(*config.drop / e - 0.6) - 0.05);
            cost += 0.05 * e;
            if (prior + cost < bestTotal) {
                bestTotal = prior + cost;
                bestStart = s;
                bestEnd = static_cast<std::int64_t>(E);
            }
        }
    }
    if (bestTotal == kInf) return std::nullopt;

    Solution out;
    out.config = config;
    out.cost = bestTotal + config.bias;
    out.end = bestEnd;
    out.voice.assign(n, 0);
    out.cuts.assign(n - 1, 0);
    std::int64_t s = bestStart;
    for (std::size_t i = n; i-- > 0;) {
        out.voice[i] = s;
        if (i == 0) break;
        const Column& c = columns[i];
        out.cuts[i - 1] = c.cut[c.at(s)];
        s = c.prev[c.at(s)];
    }
    return out;
}

}  // namespace tavo::Solver
