// The plan: which lines of a take tell a reel's story and what the reel's texts are
// ("plan.json"). Lines are named by phrase id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/json_fwd.h"

namespace tavo {

struct Plan {
    std::int64_t hook = 0;                    // the opening line
    std::vector<std::int64_t> body;           // the lines that follow, in reel order
    std::optional<std::int64_t> payoff;       // the line that lands the point
    std::optional<double> payoffEvent;        // take time at which the picture shows the payoff
    std::optional<std::int64_t> loopLine;     // a short closing line leading back to the hook
    std::optional<std::string> onScreenHook;  // the text over the opening
    std::vector<std::string> emphasis;        // words captions highlight
    std::string title;
    std::string caption;
    std::vector<std::string> hashtags;  // without "#"
    std::string model;                  // "foundation-models", "heuristic" or "story"

    // Every field, so a field that is never written or read shows in a round trip.
    bool operator==(const Plan&) const = default;
};

json::Value toJson(const Plan& v);
void fromJson(const json::Node& n, Plan& v);

}  // namespace tavo
