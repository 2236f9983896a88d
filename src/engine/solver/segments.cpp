// Turning the plan into segments: runs of phrases that play back to back.
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/director/script.h"
#include "engine/solver/solver_detail.h"

namespace tavo::Solver {

namespace {

// The plan's ids in the order the reel tells them: hook, body, payoff, loop line.
std::vector<std::int64_t> tellingOrder(const Plan& plan) {
    std::vector<std::int64_t> order{plan.hook};
    auto listed = [&](std::int64_t id) { return std::find(order.begin(), order.end(), id) != order.end(); };
    for (std::int64_t id : plan.body) {
        if (id == plan.hook || (plan.loopLine && id == *plan.loopLine) || listed(id)) continue;
        order.push_back(id);
    }
    if (plan.payoff && !listed(*plan.payoff)) order.push_back(*plan.payoff);
    if (plan.loopLine && !listed(*plan.loopLine)) order.push_back(*plan.loopLine);
    return order;
}

}  // namespace

std::vector<Segment> segments(const TakeMap& take, const Plan& plan) {
    std::unordered_map<std::int64_t, std::int64_t> position;
    for (std::size_t i = 0; i < take.phrases.size(); ++i) position.try_emplace(take.phrases[i].id, i);

    // An id the take does not have would be a hole in the reel's story (its time filled with
    // silence), most likely a plan written for another take or by hand: it is refused, naming
    // the id and where the plan holds it.
    auto where = [&](std::int64_t id) -> std::string {
        if (id == plan.hook) return "hook";
        if (plan.payoff && id == *plan.payoff) return "payoff";
        if (plan.loopLine && id == *plan.loopLine) return "loopLine";
        return "body";
    };
    bool anyKnown = false;
    std::optional<std::int64_t> unknown;
    const std::vector<std::int64_t> order = tellingOrder(plan);
    for (std::int64_t id : order) {
        if (position.count(id))
            anyKnown = true;
        else if (!unknown)
            unknown = id;
    }
    if (!anyKnown) throw Failure("the plan names no phrases in this take");
    if (unknown)
        throw Failure("the plan's " + where(*unknown) + " names phrase " + std::to_string(*unknown) +
                      ", which this take does not have");
    const std::vector<std::int64_t>& ids = order;

    std::vector<Segment> out;
    std::int64_t lastEnd = 0;
    for (std::int64_t id : ids) {
        auto range = Director::spoken(static_cast<std::size_t>(position.at(id)), take);
        const auto lo = static_cast<std::int64_t>(range.lower);
        const auto hi = static_cast<std::int64_t>(range.upper);
        if (lo >= hi) continue;
        const bool isPayoff = plan.payoff && *plan.payoff == id;
        const bool core = id == plan.hook || isPayoff || (plan.loopLine && *plan.loopLine == id);
        const double start = take.words[static_cast<std::size_t>(lo)].start;
        const double end = take.words[static_cast<std::size_t>(hi - 1)].end;

        const bool joins = !out.empty() && !isPayoff && lo == lastEnd &&
                           start - take.words[static_cast<std::size_t>(lo - 1)].end <= 0.35;
        if (joins) {
            Segment& s = out.back();
            s.phrases.push_back(id);
            for (std::int64_t w = lo; w < hi; ++w) s.words.push_back(w);
            s.last = end;
            s.core = s.core || core;
        } else {
            Segment s;
            s.phrases = {id};
            for (std::int64_t w = lo; w < hi; ++w) s.words.push_back(w);
            s.first = start;
            s.last = end;
            s.core = core;
            if (isPayoff) {
                const auto& event = plan.payoffEvent;
                s.moment = (event && *event >= start - 1.5 && *event <= end) ? *event - start : 0.0;
            }
            out.push_back(std::move(s));
        }
        lastEnd = hi;
    }
    return out;
}

}  // namespace tavo::Solver
