// The beat solver: fits a plan's phrases onto a song's bar grid and builds the reel's edit.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/model/edit.h"
#include "engine/model/plan.h"
#include "engine/model/song_map.h"
#include "engine/model/take_map.h"
#include "engine/solver/solve_options.h"

namespace tavo::Solver {

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& description) : std::runtime_error(description) {}
    std::string description() const { return what(); }
};

// The least share of the shortest reel that the take must cover with moving pictures: past its
// end a take gives only its last picture, held.
inline constexpr double kLeastMovingShare = 0.5;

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

// The promo film's edit: the plan's hook, body and loop line in spoken order, phrases said as one
// run cut as one clip with a short lead-in and tail, the clips back to back without pauses, the
// last picture clip held 0.35 s longer, a punch on every clip after the first (1.07 and 1.0 in
// turn) and no song. Phrases whose word range does not lie inside the take's words are left out.
// Never fails.
Edit tighten(const TakeMap& take, const Plan& plan, double fps);

// The whole fit: segments, tiers of layouts, the grid programme, dropping optional segments
// while nothing fits, and the edit of the winner. Throws Failure.
Edit solve(const TakeMap& take, const SongMap& song, const Plan& plan, const SolveOptions& options = {});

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

// The bar-grid programme on one layout; absent when the segments cannot be placed on it.
std::optional<Solution> dp(const Config& config, const std::vector<Segment>& segments, const TakeMap& take,
                           const SolveOptions& options);

// The edit of a solution: picture and voice clips, camera moves, captions and the grid.
Edit build(const Solution& solution, const std::vector<Segment>& segments, const TakeMap& take, const SongMap& song,
           const Plan& plan, const SolveOptions& options);

// The reel's on-screen text, sorted by start. `drop` is the drop cut (the frame before the drop).
std::vector<Caption> captions(const std::vector<Segment>& segments, const std::vector<bool>& opens,
                              const std::vector<double>& voice, const std::vector<double>& shots, double end,
                              const TakeMap& take, const Plan& plan, std::optional<double> drop,
                              std::optional<Span> gap, double beat, double fps);

// The cut table of any edit, one line per picture clip between a header and a footer.
std::string report(const Edit& edit, const TakeMap& take);

// Words a caption line break is preferred before, and words a line should not end on.
const std::unordered_set<std::string>& dependent();
const std::unordered_set<std::string>& function();

}  // namespace tavo::Solver
