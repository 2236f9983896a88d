// The beat solver: fits a plan's phrases onto a song's bar grid and builds the reel's edit.
#pragma once

#include <stdexcept>
#include <string>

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

// The promo film's edit: the plan's hook, body and loop line in spoken order, phrases said as one
// run cut as one clip with a short lead-in and tail, the clips back to back without pauses, the
// last picture clip held 0.35 s longer, a punch on every clip after the first (1.07 and 1.0 in
// turn) and no song. Phrases whose word range does not lie inside the take's words are left out.
// Never fails.
Edit tighten(const TakeMap& take, const Plan& plan, double fps);

// The whole fit: segments, tiers of layouts, the grid programme, dropping optional segments
// while nothing fits, and the edit of the winner. Throws Failure.
Edit solve(const TakeMap& take, const SongMap& song, const Plan& plan, const SolveOptions& options = {});

// The cut table of any edit, one line per picture clip between a header and a footer.
std::string report(const Edit& edit, const TakeMap& take);

}  // namespace tavo::Solver
