// Fixed-weight scores that rate script lines as hook, payoff or loop line, the value of a line
// to the speech fitter, the fitter itself, and the plan's emphasis keywords.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/director/script.h"

namespace tavo::Director {

// The line's words, normalised, without empty words and stopwords; in order, repeats included.
std::vector<std::string> contentWords(const Line& line);
// Keeps the first word of each group sharing a stem (a final "s" dropped from words of 4 or
// more characters), in first order.
std::vector<std::string> uniqueWords(const std::vector<std::string>& words);

double hookScore(const Line& line);
double loopScore(const Line& line);
double payoffScore(const Line& line, const Script& script);
// The best payoff line whose id is not excluded, the earliest among equals; none when no line
// is left.
std::optional<Line> bestPayoff(const Script& script, const std::set<std::int64_t>& excluding);

// What a line adds to the reel per second of speech, against the fitter's core lines, its
// current selection and its payoff: the content words nothing else says, plus 3 for the line
// that sets up the payoff or 2 for the one that follows it.
double lineValue(const Line& line, const std::vector<Line>& core, const std::vector<Line>& selection,
                 const Line& payoff);

// Brings the summed speech of the core lines and the body inside the budget: cuts the
// lowest-value body lines (never the payoff) while over, then adds the best unused lines while
// under. Notes every change and ends with the speech note. Keeps reel order.
std::vector<Line> fit(std::vector<Line> body, const std::vector<Line>& core, const Line& payoff, const Script& script,
                      Range budget, std::vector<std::string>& notes);

// Up to 6 nouns of the lines worth highlighting; nouns of the priority lines count triple.
std::vector<std::string> keywords(const std::vector<Line>& lines, const std::vector<Line>& priority,
                                  const TakeMap& take);

}  // namespace tavo::Director
