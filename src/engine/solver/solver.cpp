// The solver's entry: segments, tiers of song layouts, the grid programme on each, and dropping
// optional segments one at a time while nothing fits.
#include <cmath>

#include "engine/solver/solver_detail.h"
#include "engine/solver/solver_text.h"
#include "platform/log/log.h"

namespace tavo::Solver {

namespace {

// Frames are counted into arrays, so a frame rate that is not a number, not positive or absurd
// would give meaningless frames or an enormous allocation; the reel length range likewise.
void check(const SolveOptions& options) {
    if (!std::isfinite(options.fps) || options.fps <= 0 || options.fps > 1000)
        throw Failure(detail::format("the frame rate must be above 0 and at most 1000 fps, not %g", options.fps));
    if (!std::isfinite(options.minSeconds) || !std::isfinite(options.maxSeconds) || options.maxSeconds > 3600)
        throw Failure(
            detail::format("the reel length range %g\u2013%g s is not usable", options.minSeconds, options.maxSeconds));
}

}  // namespace

void log(const std::string& message) { Log::line("solver", message); }

std::optional<Solution> solveTiers(const std::vector<Segment>& segments, const TakeMap& take, const SongMap& song,
                                   const SolveOptions& options) {
    const auto all = tiers(song, options, segments);
    for (std::size_t number = 0; number < all.size(); ++number) {
        const auto& tier = all[number];
        if (tier.empty()) continue;
        std::optional<Solution> best;
        std::size_t found = 0;
        for (const Config& config : tier) {
            auto solution = cheapestPlacement(config, segments, take, options);
            if (!solution) continue;
            ++found;
            if (!best || solution->cost < best->cost) best = std::move(solution);
        }
        if (!best) {
            log("tier " + std::to_string(number) + ": none of " + std::to_string(tier.size()) + " layouts fit");
            continue;
        }
        log("tier " + std::to_string(number) + ": " + std::to_string(found) + "/" + std::to_string(tier.size()) +
            " layouts fit");
        return best;
    }
    return std::nullopt;
}

Edit solve(const TakeMap& take, const SongMap& song, const Plan& plan, const SolveOptions& options) {
    if (song.bars.size() < 4) throw Failure("the song has no usable bar grid");
    check(options);
    // Past its end a take gives only its last picture, held; a reel that would be mostly that
    // held picture is refused rather than made.
    if (!(take.duration >= options.minSeconds * kLeastMovingShare))
        throw Failure(
            detail::format("the take lasts %.1f s, too short for any reel: a reel of at least %.0f s needs "
                           "%.1f s of take",
                           take.duration, options.minSeconds, options.minSeconds * kLeastMovingShare));
    auto segs = segments(take, plan);
    auto solution = solveTiers(segs, take, song, options);
    while (!solution) {
        std::optional<std::size_t> drop;
        for (std::size_t i = 0; i < segs.size(); ++i) {
            if (segs[i].core) continue;
            const double span = segs[i].last - segs[i].first;
            if (!drop || span > segs[*drop].last - segs[*drop].first) drop = i;
        }
        if (!drop) {
            double speech = 0;
            for (const Segment& s : segs) speech += s.last - s.first;
            throw Failure(detail::format("can't fit %.1f s of speech into %.0f\u2013%.0f s on this song's grid", speech,
                                         options.minSeconds, options.maxSeconds));
        }
        std::string ids;
        for (std::int64_t id : segs[*drop].phrases) ids += (ids.empty() ? "" : ",") + std::to_string(id);
        log(detail::format("no fit; dropping phrases %s (%.1f s)", ids.c_str(), segs[*drop].last - segs[*drop].first));
        segs.erase(segs.begin() + static_cast<std::ptrdiff_t>(*drop));
        solution = solveTiers(segs, take, song, options);
    }
    log(detail::format("%s \u2014 cost %.2f", solution->config.label.c_str(), solution->cost));
    return build(*solution, segs, take, song, plan, options);
}

}  // namespace tavo::Solver
