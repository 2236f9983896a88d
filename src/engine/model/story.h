// The promo film's story ("story.json"): which fragments to keep and in what order, which
// misheard words to correct, which pieces to trim away, and the film's texts. Fragments are
// phrases of the take map, named by phrase id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/hashing.h"
#include "engine/model/json_fwd.h"
#include "engine/model/plan.h"
#include "engine/model/promo_copy.h"

namespace tavo {

// One misheard word or phrase and what was meant.
struct Correction {
    std::string heard;
    std::string meant;
    std::optional<std::int64_t> phrase;  // where it was heard, when known

    bool operator==(const Correction&) const = default;
};

// The pieces of one kept fragment that stay in the cut.
struct Trim {
    std::int64_t phrase = 0;
    std::vector<std::string> keep;  // pieces of the fragment's text, in spoken order

    bool operator==(const Trim&) const = default;
};

struct Story {
    std::vector<Correction> corrections;
    std::vector<std::int64_t> keep;      // fragments in the order they play
    std::optional<std::int64_t> payoff;  // the fragment with the result or the proof
    std::vector<std::string> headline;   // title card lines
    std::string windowTitle;
    std::vector<Callout> callouts;
    std::string title;
    std::string caption;
    std::vector<std::string> hashtags;  // without "#"
    std::optional<std::vector<Trim>> trims;
    std::optional<std::vector<std::string>> flags;  // doubtful claims left out for the user

    // The plan the promo film cuts by: hook = first kept id (0 when none), body = the rest,
    // on-screen hook = the headline lines joined with spaces, model "story".
    Plan plan() const;
    // The on-screen copy: headline, window title and callouts, no fixes, model "story".
    PromoCopy copy() const;

    // Every field, so a field that is never written or read shows in a round trip.
    bool operator==(const Story&) const = default;
};

json::Value toJson(const Correction& v);
void fromJson(const json::Node& n, Correction& v);
json::Value toJson(const Trim& v);
void fromJson(const json::Node& n, Trim& v);
json::Value toJson(const Story& v);
void fromJson(const json::Node& n, Story& v);

}  // namespace tavo

template <>
struct std::hash<tavo::Correction> {
    std::size_t operator()(const tavo::Correction& v) const { return tavo::hashing::all(v.heard, v.meant, v.phrase); }
};
template <>
struct std::hash<tavo::Trim> {
    std::size_t operator()(const tavo::Trim& v) const { return tavo::hashing::all(v.phrase, v.keep); }
};
