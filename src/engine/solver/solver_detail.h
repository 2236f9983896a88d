// The beat solver's inner stages, shared by its own files and its tests: the segments of a plan,
// the tiers of song layouts, the grid programme that places the segments on one layout, and the
// edit builder with its captions. Callers outside the solver use solver.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/solver/solver.h"

namespace tavo::Solver {

// A run of planned phrases that play back to back, reduced to the words really spoken.
struct Segment {
    std::vector<std::int64_t> phrases;  // phrase ids, in telling order
    std::vector<std::int64_t> words;    // positions in the take's words, consecutive
    double first = 0;                   // take second at which the first spoken word starts
    double last = 0;                    // take second at which the last spoken word ends
    std::optional<double> moment;       // payoff segment only: payoff moment after `first`
    bool core = false;                  // holds the hook, the payoff or the loop line
};

// One way of laying the song under the reel. Times are reel seconds except `songStart`.
struct Config {
    double songStart = 0;
    std::optional<double> drop;
    double dropScore = 0;
    std::optional<Span> gap;
    std::optional<double> build;
    std::vector<double> ends;  // reel times at which the reel may end
    double bias = 0;           // fixed cost of choosing this layout
    std::string label;
    std::vector<double> bars;
    std::vector<double> beats;
};

// The cheapest placement of the segments on one layout, in reel frames.
struct Solution {
    Config config;
    double cost = 0;
    std::vector<std::int64_t> voice;  // per segment: frame of its first spoken word
    std::vector<std::int64_t> cuts;   // per neighbouring pair: frame of the picture cut
    std::int64_t end = 0;             // frame at which the reel ends
};

// One picture shot while the edit is built.
struct Shot {
    double start = 0;
    std::int64_t segment = 0;
    bool seam = false;  // opens the reel or a segment (not an extra cut on a bar line)
};

// The cheapest solution of the first tier that has one; absent when no layout fits.
std::optional<Solution> solveTiers(const std::vector<Segment>& segments, const TakeMap& take, const SongMap& song,
                                   const SolveOptions& options);

// Writes "solver: " + message + "\n" to standard error in one write.
void log(const std::string& message);

// The plan's phrases in telling order, cut into segments. Throws Failure when the plan names
// no phrase of the take.
std::vector<Segment> segments(const TakeMap& take, const Plan& plan);

// Three tiers of song layouts, most preferred first; any may be empty.
std::vector<std::vector<Config>> tiers(const SongMap& song, const SolveOptions& options,
                                       const std::vector<Segment>& segments);

// The bar-grid programme: where each segment's voice starts, where the picture cuts between
// neighbours and at which end bar the reel stops on one layout, at the least cost; absent when
// the segments cannot be placed on it.
std::optional<Solution> cheapestPlacement(const Config& config, const std::vector<Segment>& segments,
                                          const TakeMap& take, const SolveOptions& options);

// The edit of a solution: picture and voice clips, camera moves, captions and the grid.
Edit build(const Solution& solution, const std::vector<Segment>& segments, const TakeMap& take, const SongMap& song,
           const Plan& plan, const SolveOptions& options);

// The reel's on-screen text, sorted by start. `drop` is the drop cut (the frame before the drop).
std::vector<Caption> captions(const std::vector<Segment>& segments, const std::vector<bool>& opens,
                              const std::vector<double>& voice, const std::vector<double>& shots, double end,
                              const TakeMap& take, const Plan& plan, std::optional<double> drop,
                              std::optional<Span> gap, double beat, double fps);

// Words a caption line break is preferred before, and words a line should not end on.
const std::unordered_set<std::string>& dependent();
const std::unordered_set<std::string>& function();

}  // namespace tavo::Solver
