// The story director: chooses the lines of a take that a music reel or a promo film keeps, with
// the on-device language model when there is one, and by rule otherwise.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "engine/director/answers.h"
#include "engine/director/assembly.h"
#include "engine/director/scoring.h"
#include "engine/director/script.h"
#include "engine/director/word_tables.h"
#include "engine/model/plan.h"
#include "engine/model/take_map.h"
#include "platform/language_model/language_model.h"

namespace tavo::Director {

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& description) : std::runtime_error(description) {}
    std::string description() const { return what(); }
};

// The reel's plan for a target length. Asks the model (unless it is unavailable or
// TAVOCUT_DIRECTOR is "heuristic"), validates and repairs its answer, asks once more when a rule
// is broken, and otherwise falls back to the heuristic plan. Throws Failure "no usable speech in
// SOURCE" when the take has no line.
Plan plan(const TakeMap& take, Range target, const std::optional<std::string>& theme,
          LanguageModel& model = systemLanguageModel());

// The model's plan, or none when its answer broke the rules twice; throws what the session
// throws.
std::optional<Plan> modelPlan(const Script& script, Range budget, const std::optional<std::string>& theme,
                              LanguageModel& model);

// A valid, repaired plan from the model's pick, or the reason it was rejected.
std::variant<Plan, Failure> validate(const Pick& pick, const Script& script, Range budget);

// The rule-based reel: hook, payoff, loop line and body from the script alone. The script must
// have a line.
Plan heuristicPlan(const Script& script, Range budget);

// The promo film's story for a target length: fragments in spoken order. Falls back to the
// rule-based story silently, except for a model error, which it logs. Throws Failure like plan.
Plan story(const TakeMap& take, Range target, const std::optional<std::string>& theme,
           LanguageModel& model = systemLanguageModel());

// The model's story, or none when it keeps fewer than two fragments; throws what the session
// throws.
std::optional<Plan> modelStory(const Script& script, Range budget, const std::optional<std::string>& theme,
                               LanguageModel& model);

// The rule-based story of a fragment script with at least one line.
Plan ruleStory(const Script& script, Range budget);

}  // namespace tavo::Director
